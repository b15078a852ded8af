// What a native window system (X11, Wayland) gives the shared initgraph, delay and Escape poll.
#pragma once

#include <string>

#include "deadline_wait.h"
#include "raster.h"

namespace native_backend {

using bgi::Clock;

// How opening the window went.
enum class Opened {
    opened,       // the window is up, black, and owns the one connection
    unreachable,  // no server answers, or none can be used (`why` may say why): the next window system may be tried
    refused,      // a server answers but cannot show the window; `why` says what it lacks
};

// How a wait ended.
enum class Waited {
    deadline,  // the deadline came
    closed,    // a close request was seen: the caller ends the process, status 0, nothing printed
};

// One window system's calls, each typed; exactly one is chosen, once, at start.
struct WindowSystem {
    // Connects and opens the 640x480 window titled "Seeker", not resizable,
    // black. On `unreachable` and `refused` nothing is left open or printed.
    // `why` is set on `refused`, and on `unreachable` where the window system
    // was there but could not be used (its libraries would not load).
    Opened (*open)(std::string& why);
    // Shows the canvas's pixels inside `changed` (and whatever else the
    // window lost), whole, without waiting for the server.
    void (*show)(const raster::Canvas& canvas, raster::Rect changed);
    // Handles the window's events until `deadline`, never returning before
    // it, sleeping on the connection meanwhile; a lost server ends the
    // process with display_lost(). A close request is noted where its event
    // is handled and ends the wait as soon as it is seen: `closed`, at once,
    // also for one noted outside the wait (the key poll reads events) since
    // the last one.
    Waited (*wait_until)(Clock::time_point deadline);
    // Whether Escape is down at this moment.
    bool (*escape_down)();
    // True once for every run of Escape presses since the previous call.
    bool (*take_escape_press)();
};

// The process's two ways out besides a close request: one line on stderr,
// status 1, no exit handlers (a dead connection must never be waited on).
[[noreturn]] void display_lost();
[[noreturn]] void cannot_open(const std::string& why);

}  // namespace native_backend

namespace x11_backend {
const native_backend::WindowSystem& window_system();
}  // namespace x11_backend

namespace wayland_backend {
const native_backend::WindowSystem& window_system();
}  // namespace wayland_backend
