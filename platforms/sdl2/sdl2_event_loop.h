// What the event loop inside delay() leaves for the key poll: Escape presses it saw.
#pragma once

namespace sdl2_backend {

// True once for every run of Escape key-downs handled since the previous call.
bool take_escape_press();

}  // namespace sdl2_backend
