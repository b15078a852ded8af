// X11-only parts of the SDL2 backend, reached through the libX11 that SDL loaded: the program itself links no X11.
#include "sdl2_x11.h"

#include <dlfcn.h>

#include <SDL_syswm.h>

#include "sdl2_window.h"

namespace sdl2_backend {
namespace {

// The Xlib functions used here, by their C signatures (Display* as void*).
using IOErrorHandler = int (*)(void*);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
using ConnectionNumber = int (*)(void*);
using QueryKeymap = int (*)(void*, char[32]);
using KeysymToKeycode = unsigned char (*)(void*, unsigned long);

void* xlib = nullptr;  // the libX11 that SDL loaded; null when none is found
int connection = -1;
void* display = nullptr;
QueryKeymap query_keymap = nullptr;
unsigned char escape_keycode = 0;

// The libX11 already in the process, by the file names it has on the systems
// SDL's x11 driver runs on. RTLD_NOLOAD never loads one that SDL did not. An
// SDL linked to libX11 directly puts it in the global scope, the last try.
void* find_loaded_xlib()
{
    static const char* const names[] = {
        "libX11.so.6",                  // Linux, FreeBSD
        "libX11.so",                    // what SDL opens where no versioned name was configured
        "libX11.so.7",                  // NetBSD
        "libX11.6.dylib",               // macOS with XQuartz
        "/opt/X11/lib/libX11.6.dylib",  // XQuartz, by full path
    };
    for (const char* name : names) {
        // SDL holds the library until SDL_Quit; our reference keeps it mapped
        // past that, for a lost-display call during the exit handlers.
        if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
            return handle;
        }
    }
    return dlsym(RTLD_DEFAULT, "XOpenDisplay") != nullptr ? RTLD_DEFAULT : nullptr;
}

template <typename Function>
Function xlib_function(const char* name)
{
    return xlib != nullptr ? reinterpret_cast<Function>(dlsym(xlib, name)) : nullptr;
}

// Xlib calls this when the connection to the X server breaks. Its default
// handler prints several lines and then calls exit(), whose SDL_Quit waits on
// the dead connection forever; here one line, and no exit handler runs.
int lost_display(void*) { display_lost(); }

}  // namespace

void x11_start()
{
    xlib = find_loaded_xlib();
    if (auto set_handler = xlib_function<SetIOErrorHandler>("XSetIOErrorHandler")) {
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
    if (auto connection_number = xlib_function<ConnectionNumber>("XConnectionNumber")) {
        connection = connection_number(display);
    }
    auto to_keycode = xlib_function<KeysymToKeycode>("XKeysymToKeycode");
    query_keymap = xlib_function<QueryKeymap>("XQueryKeymap");
    if (to_keycode != nullptr && query_keymap != nullptr) {
        constexpr unsigned long kEscapeKeysym = 0xff1b;  // XK_Escape
        escape_keycode = to_keycode(display, kEscapeKeysym);
    }
}

int x11_connection() { return connection; }

std::optional<bool> x11_escape_down()
{
    if (query_keymap == nullptr || escape_keycode == 0) {
        return std::nullopt;
    }
    char keys[32] = {};
    query_keymap(display, keys);
    return (keys[escape_keycode / 8] & (1 << (escape_keycode % 8))) != 0;
}

}  // namespace sdl2_backend
