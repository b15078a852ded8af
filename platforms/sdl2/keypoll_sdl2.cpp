// The Escape poll on SDL2: the keyboard state read straight from the X server, plus presses latched during delay().
#include <dlfcn.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include "keypoll.h"
#include "sdl2_window.h"

namespace sdl2_backend {
namespace {

// Xlib is reached through the copy SDL already loaded, so the program itself
// links nothing but SDL.
struct XKeyboard {
    using QueryKeymap = int (*)(void*, char[32]);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    void* display = nullptr;
    QueryKeymap query_keymap = nullptr;
    unsigned char escape_keycode = 0;
};

XKeyboard open_x_keyboard()
{
    XKeyboard k;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window() == nullptr || SDL_GetWindowWMInfo(window(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return k;
    }
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) {
        return k;
    }
    auto query = reinterpret_cast<XKeyboard::QueryKeymap>(dlsym(xlib, "XQueryKeymap"));
    auto to_keycode = reinterpret_cast<XKeyboard::KeysymToKeycode>(dlsym(xlib, "XKeysymToKeycode"));
    if (query == nullptr || to_keycode == nullptr) {
        return k;
    }
    constexpr unsigned long kEscapeKeysym = 0xff1b;  // XK_Escape
    k.display = info.info.x11.display;
    k.query_keymap = query;
    k.escape_keycode = to_keycode(k.display, kEscapeKeysym);
    return k;
}

bool escape_down_now()
{
    static const XKeyboard x = open_x_keyboard();
    if (x.query_keymap != nullptr && x.escape_keycode != 0) {
        char keys[32] = {};
        x.query_keymap(x.display, keys);
        return (keys[x.escape_keycode / 8] & (1 << (x.escape_keycode % 8))) != 0;
    }
    // No global key state (Wayland): what SDL last heard from the window.
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    return state != nullptr && state[SDL_SCANCODE_ESCAPE] != 0;
}

}  // namespace
}  // namespace sdl2_backend

short GetAsyncKeyState(int virtual_key)
{
    if (virtual_key != VK_ESCAPE) {
        return 0;
    }
    unsigned short result = 0;
    if (sdl2_backend::escape_down_now()) {
        result |= 0x8000u;
    }
    if (sdl2_backend::escape_pressed) {
        result |= 0x0001u;
        sdl2_backend::escape_pressed = false;
    }
    return static_cast<short>(result);
}
