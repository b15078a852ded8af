// delay() on SDL2: shows the frame, then handles the window's events until the deadline.
#include <chrono>
#include <thread>

#include <SDL.h>

#include "bgi_canvas.h"
#include "graphics.h"
#include "sdl2_event_loop.h"
#include "sdl2_window.h"

namespace sdl2_backend {
namespace {

using Clock = std::chrono::steady_clock;

bool escape_pressed = false;
bool close_requested = false;  // the window's close or a quit was asked for; delay acts on it

void handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        close_requested = true;
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            close_requested = true;
            break;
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
    for (;;) {
        {
            const InsideSdl inside;
            if (SDL_PollEvent(&event) == 0) {
                return;
            }
        }
        handle(event);  // outside: the repaint guards its own SDL calls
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
    present_frame();

    // SDL's wait for window events, until about a millisecond before the
    // deadline (it counts whole milliseconds), then a plain sleep for the
    // rest: the frame never ends early, and an event never waits a frame.
    // A close request ends the process as soon as it is handled.
    for (;;) {
        handle_queued_events();
        if (close_requested) {
            end_on_close();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 2) {
            break;
        }
        SDL_Event event;
        int got = 0;
        {
            const InsideSdl inside;
            got = SDL_WaitEventTimeout(&event, static_cast<int>(left) - 1);
        }
        if (got != 0) {
            handle(event);
        }
    }
    std::this_thread::sleep_until(deadline);
}
