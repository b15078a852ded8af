// delay() on SDL2: shows the frame, then handles the window's events until the deadline.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <SDL.h>

#include "bgi_canvas.h"
#include "deadline_wait.h"
#include "graphics.h"
#include "sdl2_event_loop.h"
#include "sdl2_wayland.h"
#include "sdl2_wayland_frames.h"
#include "sdl2_window.h"
#include "sdl2_x11.h"

namespace sdl2_backend {
namespace {

bool escape_pressed = false;

void handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        // SDL's wayland driver reports a compositor that went away as a quit request.
        if (wayland_connection_lost()) {
            display_lost();
        }
        std::exit(0);
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            std::exit(0);
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window_contents_lost();  // SDL makes a new window surface
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            window_contents_lost();
            present_frame();
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) {
            escape_pressed = true;
        }
        break;
    default:
        break;
    }
}

void handle_queued_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        handle(event);
    }
}

}  // namespace

bool take_escape_press()
{
    const bool pressed = escape_pressed;
    escape_pressed = false;
    return pressed;
}

}  // namespace sdl2_backend

void delay(int milliseconds)
{
    using namespace sdl2_backend;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SDL_max(milliseconds, 0));
    wayland_frames_deadline(deadline);  // how long the push may wait for the compositor
    present_frame();

    // On X11: handle what is queued, then sleep until the deadline or until
    // the X connection has something to say, so a quiet frame costs one event
    // pump and one wake-up. Events already read off the socket (by the key
    // poll's round trip, say) sit in Xlib's queue, which SDL_PollEvent drains
    // before the socket is watched. On Wayland the same on the compositor's
    // socket (SDL's own wait there polls it several times a wake-up): what
    // the frame push read off it sits in SDL's queue, drained the same way,
    // and what SDL reads for the push's queue waits there for the next push.
    static int x_socket = x11_connection() >= 0 ? x11_connection() : wayland_connection();
    while (x_socket >= 0) {
        handle_queued_events();
        const Woken woken = wait_readable_until(x_socket, deadline);
        if (woken == Woken::deadline) {
            return;
        }
        if (woken == Woken::readable && wayland_connection_lost()) {
            display_lost();  // a compositor gone keeps its socket readable for good
        }
        if (woken == Woken::not_a_socket) {
            x_socket = -1;  // SDL's own wait below
        }
    }

    // Elsewhere, SDL's wait for window events, until about a millisecond
    // before the deadline (it counts whole milliseconds), then a plain sleep
    // for the rest.
    for (;;) {
        handle_queued_events();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 2) {
            break;
        }
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(left) - 1) != 0) {
            handle(event);
        }
    }
    std::this_thread::sleep_until(deadline);
}
