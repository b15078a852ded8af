// What only SDL's x11 video driver offers: its libX11, the lost-display handler, the connection, the key state.
#pragma once

#include <optional>

#include <SDL.h>

namespace sdl2_backend {

// Call once SDL_Init has chosen the x11 video driver: finds the libX11 that
// SDL loaded and installs the lost-display handler. Under any other driver
// nothing here is called, so the program runs where X11 does not exist.
void x11_start();

// Call once the window exists (after x11_start): learns its connection and the Escape key's code.
void x11_attach(SDL_Window* window);

// The socket of SDL's X connection; -1 when the window is not on X11.
int x11_connection();

// Whether Escape is down at this moment, read from the X server's global
// keyboard state (a key held before the window had the focus counts);
// nullopt when the window is not on X11.
std::optional<bool> x11_escape_down();

}  // namespace sdl2_backend
