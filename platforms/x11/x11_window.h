// What the x11 window system's files share: the one XCB connection, its window, and each file's part in the start and the events.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

#include "pixel_scale.h"
#include "raster.h"

namespace x11_backend {

// The one connection, opened by the window system's open(), its screen and
// its window; all live until the process ends.
xcb_connection_t* connection();
const xcb_screen_t& screen();
xcb_window_t window();

// The desktop's scale, read once at open() from Xft.dpi: each canvas pixel
// is a square block of that many device pixels a side. The window and the
// push's images are the canvas at this scale; everything else (what the
// window was last sent) stays in canvas pixels.
const bgi::PixelScale& pixel_scale();

// Ends the process with the one lost-display line when the connection has
// broken; returns otherwise. Every read and flush is followed by it.
void check_connection();

// Handles every event that has come in, reading the socket without waiting
// for more.
void read_events();
// Handles one event. Errors of requests nobody waits on are let go, unprinted.
void handle(const xcb_generic_event_t& event);

// The visual the window is made in, chosen from the connection's setup.
struct Visual {
    xcb_visualid_t id = 0;
    std::uint8_t depth = 0;
    std::uint8_t visual_class = 0;
    xcb_colormap_t colormap = 0;  // the screen's default, or one made for a TrueColor visual that is not the default
};

// The start, in the order the flights of requests go out (x11_window.cpp
// says which flight each belongs to). Each *_ask sends requests without
// reading a reply; each *_finish reads the replies once the flight is sent.

// Escape (x11_keys.cpp). Second flight: the keyboard map.
void keys_ask();
// Third flight, once the window exists with `window_events` selected:
// XInput's version, the raw key events' selection (or the window's key
// presses, where the server has no XInput), and the key state, last.
void keys_start(std::uint32_t window_events);
// Reads the third flight's answers (selecting the window's key presses
// where XInput turned out older than 2.1).
void keys_finish(std::uint32_t window_events);
// Takes an event that belongs to the key state; false when it is not one.
bool keys_take_event(const xcb_generic_event_t& event);
bool keys_escape_down();
bool keys_take_escape_press();
// Takes a new keyboard map whose answer has come (after a MappingNotify).
void keys_take_replies();

// Frames (x11_push.cpp). The pixel format `visual` is shown in: false, with
// `why`, when no image of it can be made. Known from the setup alone.
bool push_can_show(const Visual& visual, std::string& why);
// Third flight, once the window exists: the palette's colours, the
// shared-memory segments and their attaches, the drawing context.
void push_start(const Visual& visual);
// Reads the third flight's answers; false, with `why`, when black or white
// cannot be had in the window's colormap. One line on stderr names any
// other palette colour the colormap had no room for.
bool push_finish(std::string& why);
// Sends the canvas's pixels inside `changed` (the whole canvas after the
// window lost its picture) that differ from what the window was last sent.
void push_show(const raster::Canvas& canvas, raster::Rect changed);
// The window lost its picture (an expose): the next push or repaint sends the whole frame.
void push_window_lost();
// After a loss, sends the last frame shown, whole; otherwise nothing.
void push_repaint();
// Takes an event that acknowledges a push; false when it is not one.
bool push_take_event(const xcb_generic_event_t& event);
// Takes the acknowledgements of pushes that came as replies (without shared memory).
void push_take_replies();

}  // namespace x11_backend
