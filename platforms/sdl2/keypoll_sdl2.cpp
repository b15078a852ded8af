// The Escape poll on SDL2: the key's state as SDL last heard it, plus presses latched by the event loop during delay().
#include <SDL.h>

#include "backend_lines.h"
#include "keypoll.h"
#include "sdl2_event_loop.h"

namespace sdl2_backend {
namespace {

// SDL's keyboard state follows the key events of its own window: Escape
// counts while the window has the keyboard focus (SDL offers no global key
// state), and a key already held when the focus arrives counts only where
// the window system tells SDL of it.
bool escape_down_now()
{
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
    const bool down = sdl2_backend::escape_down_now();
    // A tap that began and ended within one delay() is known only to the latch.
    return bgi::key_state(down, sdl2_backend::take_escape_press());
}
