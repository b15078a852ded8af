// The Escape poll on SDL2: the keyboard state read straight from the X server, plus presses latched during delay().
#include <SDL.h>

#include "keypoll.h"
#include "sdl2_window.h"

namespace sdl2_backend {
namespace {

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
    auto query = reinterpret_cast<XKeyboard::QueryKeymap>(xlib_function("XQueryKeymap"));
    auto to_keycode = reinterpret_cast<XKeyboard::KeysymToKeycode>(xlib_function("XKeysymToKeycode"));
    void* display = x_display();
    if (query == nullptr || to_keycode == nullptr || display == nullptr) {
        return k;
    }
    constexpr unsigned long kEscapeKeysym = 0xff1b;  // XK_Escape
    k.display = display;
    k.query_keymap = query;
    k.escape_keycode = to_keycode(display, kEscapeKeysym);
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
