// What the x11 window system's files share: the one connection, its window, and each file's part in the events.
#pragma once

#include <X11/Xlib.h>

#include "pixel_scale.h"
#include "raster.h"

namespace x11_backend {

// The one connection, opened by the window system's open(), and its window;
// both live until the process ends.
Display* display();
Window window();

// The desktop's scale, read once at open() from Xft.dpi: each canvas pixel
// is a square block of that many device pixels a side. The window and the
// push's images are the canvas at this scale; everything else (the records
// of what each image and the window hold) stays in canvas pixels.
const bgi::PixelScale& pixel_scale();

// Handles every event that has come in, reading the socket without waiting
// for more. A lost server ends the process through the lost-display handler.
void read_events();

// Blocks until one more event comes in, then handles it and every other that
// has come in. Only for a push whose image the server still reads.
void wait_for_event();

// The serial number of the last request the server refused (an X protocol
// error), 0 while none was. Errors are otherwise let go, unprinted.
unsigned long last_refused_request();

// Escape (x11_keys.cpp). Starts its state once the window exists; returns
// the events the window must select for it (key presses where the server
// has no XInput 2, so a tap in the window is still seen).
long keys_start();
// Takes an event that belongs to the key state; false when it is not one.
bool keys_take_event(XEvent& event);
bool keys_escape_down();
bool keys_take_escape_press();

// Frames (x11_push.cpp). Sets up the push to the window in `visual` at
// `depth`; false when no image of that format can be made.
bool push_start(Visual* visual, int depth);
// Sends the canvas's pixels inside `changed` (the whole canvas after the
// window lost its picture) that differ from what the window holds.
void push_show(const raster::Canvas& canvas, raster::Rect changed);
// The window lost its picture (an expose) when the server had handled
// request number `serial`: the next push or repaint sends the whole frame,
// unless a whole frame was sent after that request already.
void push_window_lost(unsigned long serial);
// After a loss, sends the last frame shown, whole; otherwise nothing.
void push_repaint();
// Takes an event that acknowledges a push; false when it is not one.
bool push_take_event(const XEvent& event);

}  // namespace x11_backend
