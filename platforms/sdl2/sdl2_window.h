// The SDL2 window that shows the canvas: what the event loop needs of it.
#pragma once

namespace sdl2_backend {

// Shows the canvas's damage since the last call: only the pixels that differ
// from what the window holds are converted and pushed to the display.
void present_frame();

// The window's pixels are no longer known (exposed, or a new window surface):
// the next present_frame pushes the whole canvas.
void window_contents_lost();

// While alive, the process is inside an SDL call that may talk to the display.
// A library that ends the process from there (Xlib's own handler of a lost X
// server calls exit) leaves a dead connection behind, on which SDL_Quit in the
// exit handlers could wait or abort: it is skipped then.
class InsideSdl {
public:
    InsideSdl();
    ~InsideSdl();
    InsideSdl(const InsideSdl&) = delete;
    InsideSdl& operator=(const InsideSdl&) = delete;
};

}  // namespace sdl2_backend
