// What the SDL2 window backend shares with its key poll: the window and the Escape latch.
#pragma once

#include <SDL.h>

namespace sdl2_backend {

// The graphics window, or null before initgraph.
SDL_Window* window();

// Set when an Escape key-down event was handled during delay; cleared by the poll.
extern bool escape_pressed;

}  // namespace sdl2_backend
