// The parts of the Wayland window system and what they share: the compositor's globals, the toplevel, the keys, the push.
#pragma once

#include <cstdint>
#include <string>

#include "wayland_libraries.h"

#include "pixel_scale.h"
#include "raster.h"
#include "window_system.h"

struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;

namespace wayland_backend {

// What the compositor offers that the window uses; null (false) where it does not.
struct Globals {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    wl_seat* seat = nullptr;
    zxdg_decoration_manager_v1* decoration_manager = nullptr;  // server-side decorations, where offered
    // Both, or the window takes no fractional scale: buffers at such a scale
    // are sized by the compositor's preferred scale and shown by the viewport.
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractional_scale_manager = nullptr;
};

// The scale (wayland_scale.cpp): the compositor's outputs and their scales,
// the outputs the surface is on, and the scales the compositor prefers for it.
// An output is listened to from its binding on: one round trip after the
// registry's, its scale is in.
void scale_output_added(wl_registry* registry, std::uint32_t name, std::uint32_t version);
void scale_output_removed(std::uint32_t name);
bool scale_has_output();
// Listens on `surface` (enter, leave, preferred scales), and gives it a
// viewport and a fractional scale where the compositor offers both.
void scale_start(const Globals& globals, wl_surface* surface);
// Lets go of the outputs and the fractional objects (the surface is destroyed after).
void scale_stop();

// How the surface's buffers are to be made now.
struct BufferScale {
    int buffer_scale = 1;    // wl_surface.set_buffer_scale's argument: 1 with a fractional scale
    bgi::PixelScale pixels;  // the buffer's size, and each canvas pixel's block in it
    bool operator==(const BufferScale& o) const
    {
        return buffer_scale == o.buffer_scale && pixels.device_width() == o.pixels.device_width() &&
               pixels.device_height() == o.pixels.device_height();
    }
    bool operator!=(const BufferScale& o) const { return !(*this == o); }
};
BufferScale scale_wanted();

// The toplevel (wayland_shell.cpp): an xdg-shell toplevel on `surface`, 640x480
// and not resizable, titled "Seeker" with the desktop entry's id, decorated by
// the compositor where it offers xdg-decoration, else by libdecor where a
// plugin is installed and the shell does not show the window fullscreen,
// else not at all. A close request is noted for the wait, which ends the
// process with status 0 (shell_close_requested).
// shell_start makes the toplevel and asks for its first configure, without
// waiting; shell_open waits for it, hands the surface to libdecor where it
// decorates, and returns once a configure is acknowledged, so the next
// commit may attach a buffer. shell_stop lets go of a toplevel that
// shell_open has not had.
void shell_start(const Globals& globals, wl_surface* surface);
void shell_open(const Globals& globals, wl_surface* surface);
void shell_stop();
bool shell_close_requested();

// The keys (wayland_keys.cpp): Escape from the seat's keyboard through its
// keymap. Started as the seat is bound, before any of its events is handled.
void keys_start(wl_seat* seat);
bool keys_escape_down();        // held while our window has the keyboard focus
bool keys_take_escape_press();  // a press since the previous call

// The push (wayland_push.cpp): two wl_shm buffers on `surface`, at
// scale_wanted(). False, with `why` set and nothing left made, when their
// shared memory cannot be had.
bool push_start(const Globals& globals, wl_surface* surface, std::string& why);
// Shows the canvas's changes inside `changed` once the compositor has shown
// the last frame and released a buffer; never waits for it. Until then the
// changes wait for push_when_ready. When scale_wanted() has changed, the
// next push makes new buffers at it and shows the whole canvas.
void push_show(const raster::Canvas& canvas, raster::Rect changed);
// Pushes the changes that waited, if the compositor is ready for them now.
void push_when_ready();
// Whether changes (or a new scale) wait for the compositor (a frame callback or a released buffer).
bool push_waiting();

}  // namespace wayland_backend
