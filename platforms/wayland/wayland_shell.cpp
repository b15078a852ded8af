// The window as the desktop sees it: an xdg-shell toplevel, its title and id, and its decorations (xdg-decoration or libdecor).
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wayland_libraries.h"

#include "raster.h"
#include "wayland_parts.h"
#include "window_system.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wayland_backend {
namespace {

constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;
constexpr char kTitle[] = "Seeker";
// The desktop entry's id (seeker.desktop): the compositor finds the icon through it.
constexpr char kAppId[] = "seeker";

bool configured = false;  // the first configure has been acknowledged: buffers may be attached
bool fullscreen = false;  // the shell shows the window fullscreen, as its first configure says

bool close_requested = false;  // the close button or menu entry was used; the wait acts on it

void closed() { close_requested = true; }

// --- xdg-shell, decorated by the compositor or not at all ---

// Ours until libdecor takes the surface (then all null): never mapped by then.
xdg_surface* plain_surface = nullptr;
xdg_toplevel* plain_toplevel = nullptr;
zxdg_toplevel_decoration_v1* plain_decoration = nullptr;

void on_surface_configure(void*, xdg_surface* xdg, std::uint32_t serial)
{
    // The size never changes, so every configure is met as soon as it is acknowledged.
    xdg_surface_ack_configure(xdg, serial);
    configured = true;
}

const xdg_surface_listener surface_listener{on_surface_configure};

void on_toplevel_configure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array* states)
{
    if (configured) {
        return;  // only the first one decides the decorations
    }
    fullscreen = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
        if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) {
            fullscreen = true;
        }
    }
}

void on_toplevel_close(void*, xdg_toplevel*) { closed(); }

// Bound at version 1: the later events (bounds, capabilities) never come.
void on_toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}

void on_toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener toplevel_listener{on_toplevel_configure, on_toplevel_close, on_toplevel_bounds,
                                              on_toplevel_capabilities};

void on_decoration_configure(void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {}

const zxdg_toplevel_decoration_v1_listener decoration_listener{on_decoration_configure};

void open_xdg_toplevel(const Globals& g, wl_surface* surface)
{
    plain_surface = xdg_wm_base_get_xdg_surface(g.wm_base, surface);
    xdg_surface_add_listener(plain_surface, &surface_listener, nullptr);
    plain_toplevel = xdg_surface_get_toplevel(plain_surface);
    xdg_toplevel_add_listener(plain_toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(plain_toplevel, kTitle);
    xdg_toplevel_set_app_id(plain_toplevel, kAppId);
    // Equal bounds: the compositor offers no resizing and no maximising.
    xdg_toplevel_set_min_size(plain_toplevel, kWidth, kHeight);
    xdg_toplevel_set_max_size(plain_toplevel, kWidth, kHeight);
    if (g.decoration_manager != nullptr) {
        // Before the first commit, as the protocol wants; the compositor may still say client-side,
        // and then the window has no title bar.
        plain_decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(g.decoration_manager, plain_toplevel);
        zxdg_toplevel_decoration_v1_add_listener(plain_decoration, &decoration_listener, nullptr);
        zxdg_toplevel_decoration_v1_set_mode(plain_decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(surface);  // no buffer yet: asks for the first configure
}

// Lets go of the toplevel before it was ever mapped: nothing was shown of it.
void close_xdg_toplevel()
{
    if (plain_decoration != nullptr) {
        zxdg_toplevel_decoration_v1_destroy(plain_decoration);
    }
    if (plain_toplevel != nullptr) {
        xdg_toplevel_destroy(plain_toplevel);
    }
    if (plain_surface != nullptr) {
        xdg_surface_destroy(plain_surface);
    }
    plain_decoration = nullptr;
    plain_toplevel = nullptr;
    plain_surface = nullptr;
}

// --- libdecor, where the compositor leaves decorations to its clients ---

wl_surface* decorated_surface = nullptr;

void on_decor_error(libdecor*, libdecor_error, const char*)
{
    // The compositor's globals were checked before; what libdecor cannot do
    // leaves the window undecorated, which is no failure.
}

libdecor_interface decor_interface{on_decor_error, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr,        nullptr, nullptr, nullptr, nullptr};

void on_frame_configure(libdecor_frame* frame, libdecor_configuration* configuration, void*)
{
    libdecor_state* state = libdecor_state_new(kWidth, kHeight);
    libdecor_frame_commit(frame, state, configuration);  // acknowledges the configure
    libdecor_state_free(state);
    if (!configured) {
        // libdecor 0.1 sends no size limits of its own for a frame that
        // cannot be resized; the window geometry is the content, 640x480.
        if (xdg_toplevel* toplevel = libdecor_frame_get_xdg_toplevel(frame)) {
            xdg_toplevel_set_min_size(toplevel, kWidth, kHeight);
            xdg_toplevel_set_max_size(toplevel, kWidth, kHeight);
        }
    }
    configured = true;
}

void on_frame_close(libdecor_frame*, void*) { closed(); }

void on_frame_commit(libdecor_frame*, void*) { wl_surface_commit(decorated_surface); }

void on_dismiss_popup(libdecor_frame*, const char*, void*) {}

// The four callbacks, then the ten that libdecor leaves unset.
// clang-format off
libdecor_frame_interface frame_interface{on_frame_configure, on_frame_close, on_frame_commit, on_dismiss_popup,
                                         nullptr,            nullptr,        nullptr,         nullptr,
                                         nullptr,            nullptr,        nullptr,         nullptr,
                                         nullptr,            nullptr};
// clang-format on

// Whether libdecor has a plugin to draw with, looked for where libdecor looks
// (LIBDECOR_PLUGIN_DIR, else its own folder). Without one libdecor prints two
// lines and draws nothing, so it is not started at all then.
bool decoration_plugin_installed()
{
    const char* dirs = std::getenv("LIBDECOR_PLUGIN_DIR");
    std::string left = dirs != nullptr ? dirs : SEEKER_LIBDECOR_PLUGIN_DIR;
    while (!left.empty()) {
        const std::size_t colon = left.find(':');
        const std::string dir = left.substr(0, colon);
        left = colon == std::string::npos ? "" : left.substr(colon + 1);
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) {
            continue;
        }
        bool found = false;
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name.rfind("libdecor-", 0) == 0 && name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) {
                found = true;
                break;
            }
        }
        closedir(d);
        if (found) {
            return true;
        }
    }
    return false;
}

// True when libdecor took the window; false leaves it to plain xdg-shell.
bool open_libdecor_frame(const Globals& g, wl_surface* surface)
{
    libdecor* context = libdecor_new(g.display, &decor_interface);
    if (context == nullptr) {
        return false;
    }
    decorated_surface = surface;
    libdecor_frame* frame = libdecor_decorate(context, surface, &frame_interface, nullptr);
    if (frame == nullptr) {
        libdecor_unref(context);
        return false;
    }
    libdecor_frame_set_title(frame, kTitle);
    libdecor_frame_set_app_id(frame, kAppId);
    libdecor_frame_set_min_content_size(frame, kWidth, kHeight);
    libdecor_frame_set_max_content_size(frame, kWidth, kHeight);
    libdecor_frame_unset_capabilities(
        frame, static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    libdecor_frame_map(frame);
    return true;
}

void wait_for_configure(wl_display* display)
{
    while (!configured) {
        if (wl_display_dispatch(display) < 0) {
            native_backend::display_lost();
        }
    }
}

}  // namespace

void shell_start(const Globals& g, wl_surface* surface) { open_xdg_toplevel(g, surface); }

void shell_open(const Globals& g, wl_surface* surface)
{
    wait_for_configure(g.display);
    // libdecor draws where the compositor leaves decorations to the window
    // (no xdg-decoration), as SDL and GLFW do, but never on a window the shell
    // shows fullscreen (a kiosk): there its plugins draw nothing, and loading
    // one costs some 40 libraries. A toplevel never mapped can be let go of
    // unseen, and the surface given to libdecor's own.
    if (g.decoration_manager != nullptr || fullscreen || !decoration_plugin_installed()) {
        return;
    }
    close_xdg_toplevel();
    configured = false;
    if (!open_libdecor_frame(g, surface)) {
        open_xdg_toplevel(g, surface);
    }
    wait_for_configure(g.display);
}

void shell_stop() { close_xdg_toplevel(); }

bool shell_close_requested() { return close_requested; }

}  // namespace wayland_backend
