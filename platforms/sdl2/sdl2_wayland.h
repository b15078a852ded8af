// What only SDL's wayland video driver offers: its connection to the compositor, and whether that connection broke.
#pragma once

#include <SDL.h>

namespace sdl2_backend {

// Call once the window exists: learns its wl_display from SDL and finds the
// libwayland-client that SDL loaded. Under any other driver it finds nothing,
// so the program runs where Wayland does not exist.
void wayland_attach(SDL_Window* window);

// Whether the connection to the compositor has failed (the compositor went
// away); false when the window is not on Wayland.
bool wayland_connection_lost();

}  // namespace sdl2_backend
