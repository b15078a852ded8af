// What only SDL's wayland video driver offers: its connection to the compositor, and whether that connection broke.
#pragma once

#include <string>

#include <SDL.h>

namespace sdl2_backend {

// Before SDL's video starts where it may choose Wayland: what the compositor
// that SDL would connect to lacks for a window a user can see and end, as the
// end of a one-line message ("... has no screen (no output)"); empty when it
// has what it needs, or cannot be asked here (nothing answers, no libwayland
// in the process yet, or WAYLAND_SOCKET, which one connection uses up): SDL
// then finds out for itself. SDL 2's driver crashes on a compositor without a
// seat, so that is asked before SDL connects.
std::string wayland_compositor_shortfall();

// Call once the window exists: learns its wl_display from SDL and finds the
// libwayland-client that SDL loaded. Under any other driver it finds nothing,
// so the program runs where Wayland does not exist.
void wayland_attach(SDL_Window* window);

// The socket of SDL's connection to the compositor; -1 when the window is not on Wayland.
int wayland_connection();

// Whether the connection to the compositor has failed (the compositor went
// away); false when the window is not on Wayland.
bool wayland_connection_lost();

}  // namespace sdl2_backend
