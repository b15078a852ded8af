// Wayland-only parts of the SDL2 backend, reached through the libwayland-client that SDL loaded: the program itself links no Wayland.
#include "sdl2_wayland.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <poll.h>

#include <SDL_syswm.h>

#include "wayland_client.h"

namespace sdl2_backend {
namespace {

void* display = nullptr;  // SDL's connection, once the window is on Wayland

// What the compositor announces that a window needs.
struct Globals {
    bool seat = false;
    bool output = false;
};

void on_global(void* data, void*, std::uint32_t, const char* interface, std::uint32_t)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, "wl_seat") == 0) {
        globals->seat = true;
    } else if (std::strcmp(interface, "wl_output") == 0) {
        globals->output = true;
    }
}

void on_global_remove(void*, void*, std::uint32_t) {}

WaylandHandler registry_listener[] = {reinterpret_cast<WaylandHandler>(on_global),
                                      reinterpret_cast<WaylandHandler>(on_global_remove)};

}  // namespace

std::string wayland_compositor_shortfall()
{
    if (std::getenv("WAYLAND_SOCKET") != nullptr) {
        return "";
    }
    const WaylandClient* wl = loaded_wayland_client();
    if (wl == nullptr || wl->proxy_marshal_flags == nullptr) {
        return "";
    }
    // A connection of its own, gone before SDL makes its own; null: the
    // compositor that libwayland finds by WAYLAND_DISPLAY (or its default), as SDL's.
    void* probe = wl->display_connect(nullptr);
    if (probe == nullptr) {
        return "";
    }
    Globals globals;
    void* registry = wl->proxy_marshal_flags(probe, wayland_request::display_get_registry, wl->registry_interface,
                                             wl->proxy_get_version(probe), 0, nullptr);
    // The registry announces every global at once; one round trip sees them all.
    const bool answered = registry != nullptr && wl->proxy_add_listener(registry, registry_listener, &globals) == 0 &&
                          wl->display_roundtrip(probe) >= 0;
    if (registry != nullptr) {
        wl->proxy_destroy(registry);
    }
    wl->display_disconnect(probe);
    if (!answered) {
        return "";
    }
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string compositor =
        "the Wayland compositor at WAYLAND_DISPLAY=" + std::string(name != nullptr ? name : "wayland-0 (the default)");
    if (!globals.output) {
        return compositor + " has no screen (no output)";
    }
    if (!globals.seat) {
        return compositor + " has no seat (no keyboard to end the program with)";
    }
    return "";
}

void wayland_attach(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND &&
        loaded_wayland_client() != nullptr) {
        display = info.info.wl.display;
    }
#else
    static_cast<void>(window);  // an SDL built without Wayland
#endif
}

int wayland_connection() { return display != nullptr ? loaded_wayland_client()->display_get_fd(display) : -1; }

bool wayland_connection_lost()
{
    if (display == nullptr) {
        return false;
    }
    // wl_display_get_error: 0 while the connection works, an errno value once
    // it has failed for good; a hung-up socket that nobody has read yet is
    // just as lost (SDL 3 may never read it, nor report a quit).
    const WaylandClient* wl = loaded_wayland_client();
    pollfd socket{wl->display_get_fd(display), POLLIN, 0};
    return wl->display_get_error(display) != 0 ||
           (poll(&socket, 1, 0) > 0 && (socket.revents & (POLLHUP | POLLERR)) != 0);
}

}  // namespace sdl2_backend
