// The Wayland window system: the connection, the compositor's globals, the window's opening and the wait on the socket.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wayland_libraries.h"

#include "deadline_wait.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wayland_parts.h"
#include "window_system.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wayland_backend {
namespace {

using native_backend::Clock;
using native_backend::Opened;
using native_backend::Waited;

Globals globals;
wl_surface* surface = nullptr;

void on_ping(void*, xdg_wm_base* wm_base, std::uint32_t serial) { xdg_wm_base_pong(wm_base, serial); }

const xdg_wm_base_listener wm_base_listener{on_ping};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && g->compositor == nullptr) {
        // Version 3 has set_buffer_scale, 4 damage_buffer (an older compositor
        // gets damage in surface coordinates, canvas pixels), and 6 sends the
        // surface its preferred buffer scale, where this libwayland's headers
        // know the event. Version 5 only asks attach's offsets to be 0, as ours are.
#if defined(WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION)
        constexpr std::uint32_t kCompositorVersion = WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION;
#else
        constexpr std::uint32_t kCompositorVersion = WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
#endif
        g->compositor = static_cast<wl_compositor*>(wl_registry_bind(
            registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, kCompositorVersion)));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && g->shm == nullptr) {
        g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && g->wm_base == nullptr) {
        g->wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(g->wm_base, &wm_base_listener, nullptr);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
        // Version 5: the keyboard's release request and repeat information; no newer event is needed.
        g->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
        keys_start(g->seat);  // its capabilities come as it is bound
    } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0 &&
               g->decoration_manager == nullptr) {
        g->decoration_manager = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && g->viewporter == nullptr) {
        g->viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 &&
               g->fractional_scale_manager == nullptr) {
        g->fractional_scale_manager = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        scale_output_added(registry, name, version);  // a screen to be shown on, and its scale
    }
}

// Outputs come and go (a monitor plugged in or out); the other globals stay for the session.
void on_global_remove(void*, wl_registry*, std::uint32_t name) { scale_output_removed(name); }

const wl_registry_listener registry_listener{on_global, on_global_remove};

// The compositor as a message names it.
std::string compositor_name()
{
    if (const char* socket = std::getenv("WAYLAND_SOCKET"); socket != nullptr && *socket != '\0') {
        return "the Wayland compositor at WAYLAND_SOCKET=" + std::string(socket);
    }
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return "the Wayland compositor at WAYLAND_DISPLAY=" +
           std::string(name != nullptr && *name != '\0' ? name : "wayland-0 (the default)");
}

// What the compositor lacks for a window a user can see and end; empty when nothing.
std::string shortfall(const Globals& g)
{
    if (!scale_has_output()) {
        return "has no screen (no output)";
    }
    if (g.seat == nullptr) {
        return "has no seat (no keyboard to end the program with)";
    }
    if (g.compositor == nullptr) {
        return "has no surfaces (no wl_compositor)";
    }
    if (g.wm_base == nullptr) {
        return "has no desktop windows (no xdg_wm_base of xdg-shell)";
    }
    if (g.shm == nullptr) {
        return "has no shared-memory buffers (no wl_shm)";
    }
    return "";
}

// Lets go of what open() made before it refused: the connection, and with it
// every object of ours in the compositor.
void close_connection(wl_registry* registry)
{
    shell_stop();
    scale_stop();
    if (surface != nullptr) {
        wl_surface_destroy(surface);
        surface = nullptr;
    }
    if (globals.fractional_scale_manager != nullptr) {
        wp_fractional_scale_manager_v1_destroy(globals.fractional_scale_manager);
    }
    if (globals.viewporter != nullptr) {
        wp_viewporter_destroy(globals.viewporter);
    }
    if (globals.decoration_manager != nullptr) {
        zxdg_decoration_manager_v1_destroy(globals.decoration_manager);
    }
    if (globals.wm_base != nullptr) {
        xdg_wm_base_destroy(globals.wm_base);
    }
    for (wl_proxy* proxy : {reinterpret_cast<wl_proxy*>(globals.compositor), reinterpret_cast<wl_proxy*>(globals.shm),
                            reinterpret_cast<wl_proxy*>(globals.seat), reinterpret_cast<wl_proxy*>(registry)}) {
        if (proxy != nullptr) {
            wl_proxy_destroy(proxy);  // versions without a release request
        }
    }
    wl_display_disconnect(globals.display);
    globals = Globals{};
}

// Whether a compositor may be there, as libwayland would look for it: a
// socket handed over (WAYLAND_SOCKET), else a socket at an absolute
// WAYLAND_DISPLAY, or at WAYLAND_DISPLAY (or wayland-0) in an absolute
// XDG_RUNTIME_DIR. Where none is there, the libraries are not even loaded,
// and libwayland does not print a line of its own about a missing runtime
// folder on X11 sessions.
bool compositor_may_be_there()
{
    const auto value = [](const char* name) {
        const char* set = std::getenv(name);
        return std::string(set != nullptr ? set : "");
    };
    if (!value("WAYLAND_SOCKET").empty()) {
        return true;
    }
    std::string path = value("WAYLAND_DISPLAY");
    if (path.empty()) {
        path = "wayland-0";
    }
    if (path[0] != '/') {
        const std::string folder = value("XDG_RUNTIME_DIR");
        if (folder.empty() || folder[0] != '/') {
            return false;
        }
        path = folder + "/" + path;
    }
    struct stat there {};
    return stat(path.c_str(), &there) == 0 && S_ISSOCK(there.st_mode);
}

Opened open(std::string& why)
{
    if (!compositor_may_be_there()) {
        return Opened::unreachable;
    }
    // A library that cannot be loaded is a compositor that cannot be used.
    if (std::string failed; !libraries_load(failed)) {
        why = "Wayland cannot be used: " + failed;
        return Opened::unreachable;
    }
    // Null: the compositor that WAYLAND_SOCKET or WAYLAND_DISPLAY names, or wayland-0.
    globals.display = wl_display_connect(nullptr);
    if (globals.display == nullptr) {
        return Opened::unreachable;
    }
    wl_registry* registry = wl_display_get_registry(globals.display);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    // The registry announces every global at once: one round trip sees them
    // all, and the program binds what it uses.
    if (wl_display_roundtrip(globals.display) < 0) {
        close_connection(registry);
        return Opened::unreachable;  // it took the connection but never answered
    }
    if (const std::string lack = shortfall(globals); !lack.empty()) {
        why = compositor_name() + " " + lack;
        close_connection(registry);
        return Opened::refused;
    }
    surface = wl_compositor_create_surface(globals.compositor);
    scale_start(globals, surface);
    shell_start(globals, surface);
    // A second round trip brings what the bound globals send as they are
    // bound, the outputs' scales above all, so the first frame is drawn at
    // one; the toplevel's first configure is on its way meanwhile.
    if (wl_display_roundtrip(globals.display) < 0) {
        close_connection(registry);
        return Opened::unreachable;
    }
    // The buffers before the window is shown, so a program that cannot push never shows one.
    if (!push_start(globals, surface, why)) {
        close_connection(registry);
        return Opened::refused;
    }
    shell_open(globals, surface);
    return Opened::opened;
}

void show(const raster::Canvas& canvas, raster::Rect changed) { push_show(canvas, changed); }

// Handles what has arrived, and pushes what waited for it.
void dispatch_pending()
{
    if (wl_display_dispatch_pending(globals.display) < 0) {
        native_backend::display_lost();
    }
    push_when_ready();
}

Waited wait_until(Clock::time_point deadline)
{
    wl_display* display = globals.display;
    const int fd = wl_display_get_fd(display);
    for (;;) {
        // Events already queued are handled before sleeping: prepare_read refuses until none are left.
        while (wl_display_prepare_read(display) != 0) {
            dispatch_pending();
        }
        // Also a close request handled since the last wait (while the window was opened).
        if (shell_close_requested()) {
            wl_display_cancel_read(display);
            return Waited::closed;
        }
        // A full socket (EAGAIN, a compositor that has stopped reading) is not
        // waited on: what is left goes with a later flush, and the sleep below
        // ends at the deadline whatever the compositor does.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            native_backend::display_lost();
        }
        // Only a push that waits for the compositor needs its events before
        // the deadline. Keys, close requests and pings keep until then, so
        // otherwise the socket is not watched (poll ignores a negative
        // descriptor) and the process wakes once a frame, not once an event.
        const bool watch = push_waiting();
        const bgi::Woken woken = bgi::wait_readable_until(watch ? fd : -1, deadline);
        if (woken != bgi::Woken::not_a_socket) {
            // Reads what came meanwhile, without blocking: nothing there is no
            // error, but a hung-up socket reads as the end of the connection.
            if (wl_display_read_events(display) < 0) {
                native_backend::display_lost();
            }
        } else {
            wl_display_cancel_read(display);
            native_backend::display_lost();
        }
        dispatch_pending();
        if (shell_close_requested()) {
            return Waited::closed;
        }
        if (Clock::now() >= deadline) {
            return Waited::deadline;
        }
    }
}

bool escape_down() { return keys_escape_down(); }

bool take_escape_press() { return keys_take_escape_press(); }

}  // namespace

const native_backend::WindowSystem& window_system()
{
    static const native_backend::WindowSystem system{open, show, wait_until, escape_down, take_escape_press};
    return system;
}

}  // namespace wayland_backend
