// What only SDL's x11 video driver offers: its libX11, the lost-display handler, the connection, the key state, the push.
#pragma once

#include <optional>

#include <SDL.h>

#include "raster.h"

namespace sdl2_backend {

// Call once SDL_Init has chosen the x11 video driver: finds the libX11 that
// SDL loaded and installs the lost-display handler. Under any other driver
// nothing here is called, so the program runs where X11 does not exist.
void x11_start();

// Call once the window exists (after x11_start): learns its connection and
// the Escape key's code, and opens our own connection beside SDL's for the
// raw key events and the push (sdl2_x11_own.cpp).
void x11_attach(SDL_Window* window);

// The libX11 that SDL loaded; null when none was found.
void* x11_library();

// The socket of SDL's X connection; -1 when the window is not on X11.
int x11_connection();

// Whether Escape is down at this moment, whichever window has the focus (a
// key held before the window had the focus counts); nullopt when the window
// is not on X11. Kept from the server's raw key events, read without waiting
// on the server; where the server or SDL's libraries give none, asked of
// the server's global keyboard state (a round trip).
std::optional<bool> x11_escape_down();

// True once for every run of Escape presses the raw key events reported
// since the previous call, whichever window had the focus; false without
// raw key events.
bool x11_take_escape_press();

// Whether frames go out through our own connection (x11_push) rather than
// SDL's window surface, whose update waits for the server every frame.
bool x11_pushes();

// Sends the canvas's pixels inside `changed` to the window in one request,
// without waiting for the server: it waits only when the image it is about
// to fill is one the server has not finished reading (two frames back).
void x11_push(const raster::Canvas& canvas, raster::Rect changed);

}  // namespace sdl2_backend
