// X11-only parts of the SDL2 backend, reached through the libX11 that SDL loaded: the program itself links no X11.
#include "sdl2_x11.h"

#include <SDL_syswm.h>

#include "sdl2_window.h"
#include "sdl2_x11_own.h"

namespace sdl2_backend {
namespace {

void* xlib = nullptr;  // the libX11 that SDL loaded; null when none is found
int connection = -1;
Display* display = nullptr;
decltype(&XQueryKeymap) query_keymap = nullptr;
unsigned char escape_keycode = 0;

template <typename Function>
Function xlib_function(const char* name)
{
    return library_function<Function>(xlib, name);
}

// Xlib calls this when the connection to the X server breaks. Its default
// handler prints several lines and then calls exit(), whose SDL_Quit waits on
// the dead connection forever; here one line, and no exit handler runs. It
// serves every connection of the process, SDL's and our own.
int lost_display(Display*) { display_lost(); }

}  // namespace

void x11_start()
{
    // An SDL linked to libX11 directly has it in the global scope, the last try.
    xlib = loaded_library({"libX11.so.6",                   // Linux, FreeBSD
                           "libX11.so",                     // what SDL opens where no versioned name was configured
                           "libX11.so.7",                   // NetBSD
                           "libX11.6.dylib",                // macOS with XQuartz
                           "/opt/X11/lib/libX11.6.dylib"},  // XQuartz, by full path
                          "XOpenDisplay");
    if (auto set_handler = xlib_function<decltype(&XSetIOErrorHandler)>("XSetIOErrorHandler")) {
        set_handler(lost_display);
    }
}

void x11_attach(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    display = info.info.x11.display;
    if (auto connection_number = xlib_function<decltype(&XConnectionNumber)>("XConnectionNumber")) {
        connection = connection_number(display);
    }
    auto to_keycode = xlib_function<decltype(&XKeysymToKeycode)>("XKeysymToKeycode");
    query_keymap = xlib_function<decltype(&XQueryKeymap)>("XQueryKeymap");
    if (to_keycode != nullptr && query_keymap != nullptr) {
        constexpr KeySym kEscapeKeysym = 0xff1b;  // XK_Escape
        escape_keycode = to_keycode(display, kEscapeKeysym);
    }
    own_open(display, info.info.x11.window);
}

void* x11_library() { return xlib; }

int x11_connection() { return connection; }

std::optional<bool> x11_escape_down()
{
    if (const std::optional<bool> raw = keys_escape_down()) {
        return raw;
    }
    // Without raw key events: the server's keyboard state, one round trip.
    if (query_keymap == nullptr || escape_keycode == 0) {
        return std::nullopt;
    }
    char keys[32] = {};
    query_keymap(display, keys);
    return (keys[escape_keycode / 8] & (1 << (escape_keycode % 8))) != 0;
}

}  // namespace sdl2_backend
