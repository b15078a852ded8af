// On Wayland: the frames go to the compositor in shared-memory buffers of our own, attached to the window's own surface.
#pragma once

#include <SDL.h>

#include "deadline_wait.h"
#include "raster.h"

namespace sdl2_backend {

using bgi::Clock;
using bgi::Woken;
using bgi::wait_readable_until;

// Sets up the push on the surface of SDL's window: two wl_shm buffers in one
// shared-memory pool, on an event queue of our own (so SDL's dispatch never
// takes their release and frame events). SDL keeps the window, its events,
// its decorations and the connection; no GL context is made. Returns false,
// leaving nothing behind, when the window is not on Wayland or any part is
// missing (no wl_shm, no shared memory): SDL's window surface serves then.
bool wayland_frames_start(SDL_Window* window);

// Whether wayland_frames_start succeeded: frames go through wayland_frames_show.
bool wayland_frames_active();

// When the frame being shown must give way to the next one: a push waits for
// the compositor (the last frame not yet on screen, both buffers held) until
// then at most, and when that passes, the changes go with the next push.
void wayland_frames_deadline(Clock::time_point deadline);

// Shows the canvas's changes inside `changed`: only the pixels that differ
// from the last frame pushed are converted, and only their rectangles are
// damaged. A buffer is drawn into only once the compositor has released it.
void wayland_frames_show(raster::Rect changed);

// The next push converts and damages the whole window (exposed, resized).
void wayland_frames_whole();

}  // namespace sdl2_backend
