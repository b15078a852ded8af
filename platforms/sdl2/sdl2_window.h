// What the SDL2 window backend shares with its key poll: the window, its X connection and the Escape latch.
#pragma once

#include <SDL.h>

namespace sdl2_backend {

// The graphics window, or null before initgraph.
SDL_Window* window();

// Set when an Escape key-down event was handled during delay; cleared by the poll.
extern bool escape_pressed;

// SDL's X connection (a Display*), or null when the window is not on X11.
void* x_display();

// A function of the libX11 that SDL loaded, or null when none is loaded (not on
// X11) or it lacks the name. Reaching Xlib this way, the program links nothing
// but SDL.
void* xlib_function(const char* name);

}  // namespace sdl2_backend
