// The SDL2 window that shows the canvas: what the event loop needs of it.
#pragma once

namespace sdl2_backend {

// Shows the canvas's damage since the last call: only the pixels that differ
// from what the window holds are converted and pushed to the display.
void present_frame();

// The window's pixels are no longer known (exposed, or a new window surface):
// the next present_frame pushes the whole canvas.
void window_contents_lost();

// Ends the process with status 0 on a close request, the window and the
// display's connections going down with it, without SDL_Quit: SDL 2 answers
// the event that brought the close with a wakeup sent to the window on a
// second connection of its own, and SDL_Quit destroys the window on the
// first. Where the server takes the destroy first, the wakeup fails, and
// SDL_Quit's closing of that connection hands the error to Xlib's handler,
// which prints a BadWindow report and ends the process with status 1.
[[noreturn]] void end_on_close();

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
