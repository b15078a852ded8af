// The parts of the Wayland window system and what they share: the compositor's globals, the toplevel, the keys, the push.
#pragma once

#include <string>

#include <wayland-client.h>

#include "raster.h"
#include "window_system.h"

struct xdg_wm_base;
struct zxdg_decoration_manager_v1;

namespace wayland_backend {

// What the compositor offers that the window uses; null (false) where it does not.
struct Globals {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    wl_seat* seat = nullptr;
    zxdg_decoration_manager_v1* decoration_manager = nullptr;  // server-side decorations, where offered
    bool output = false;
};

// The toplevel (wayland_shell.cpp): an xdg-shell toplevel on `surface`, 640x480
// and not resizable, titled "Seeker" with the desktop entry's id, decorated by
// the compositor where it offers xdg-decoration, else by libdecor where a
// plugin is installed, else not at all. Returns once the first configure is
// acknowledged, so the next commit may attach a buffer. A close request ends
// the process with status 0.
void shell_open(const Globals& globals, wl_surface* surface);

// The keys (wayland_keys.cpp): Escape from the seat's keyboard through its keymap.
void keys_start(wl_seat* seat);
bool keys_escape_down();          // held while our window has the keyboard focus
bool keys_take_escape_press();    // a press since the previous call

// The push (wayland_push.cpp): two wl_shm buffers on `surface`. False, with
// `why` set and nothing left made, when their shared memory cannot be had.
bool push_start(const Globals& globals, wl_surface* surface, std::string& why);
// Shows the canvas's changes inside `changed` once the compositor has shown
// the last frame and released a buffer; never waits for it. Until then the
// changes wait for push_when_ready.
void push_show(const raster::Canvas& canvas, raster::Rect changed);
// Pushes the changes that waited, if the compositor is ready for them now.
void push_when_ready();
// Whether changes wait for the compositor (a frame callback or a released buffer).
bool push_waiting();

}  // namespace wayland_backend
