// The SDL2 window that shows the canvas: what the event loop needs of it.
#pragma once

namespace sdl2_backend {

// Shows the canvas's damage since the last call: only the pixels that differ
// from what the window holds are converted and pushed to the display.
void present_frame();

// The window's pixels are no longer known (exposed, or a new window surface):
// the next present_frame pushes the whole canvas.
void window_contents_lost();

// The display went away under the window (the X server or the Wayland
// compositor is gone): says so in one line and ends the process with status 1.
// No exit handler runs: SDL_Quit would wait on the dead connection.
[[noreturn]] void display_lost();

}  // namespace sdl2_backend
