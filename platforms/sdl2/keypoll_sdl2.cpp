// The Escape poll on SDL2: the key's state at this moment, plus presses latched by the event loop during delay().
#include <SDL.h>

#include "keypoll.h"
#include "sdl2_event_loop.h"
#include "sdl2_x11.h"

namespace sdl2_backend {
namespace {

bool escape_down_now()
{
    if (const std::optional<bool> down = x11_escape_down()) {
        return *down;
    }
    // No global key state (Wayland, say): what SDL last heard from the window.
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
    // Both latches are taken, so neither keeps a press for a later poll.
    const bool seen_by_window = sdl2_backend::take_escape_press();
    const bool seen_anywhere = sdl2_backend::x11_take_escape_press();
    if (seen_by_window || seen_anywhere) {
        result |= 0x0001u;
    }
    return static_cast<short>(result);
}
