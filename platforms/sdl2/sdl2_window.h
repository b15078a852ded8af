// The SDL2 window that shows the canvas: what the event loop needs of it.
#pragma once

namespace sdl2_backend {

// Shows the canvas's damage since the last call: only the pixels that differ
// from what the window holds are converted and pushed to the display.
void present_frame();

// The window's pixels are no longer known (exposed, or a new window surface):
// the next present_frame pushes the whole canvas.
void window_contents_lost();

}  // namespace sdl2_backend
