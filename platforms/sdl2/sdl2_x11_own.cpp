// The program's own X connection beside SDL's: opened through the borrowed libX11, read only when the key poll or the push asks.
//
// Why a second connection: SDL's event loop reads every event on its own
// connection and drops those it does not know, so raw key events and push
// completions selected there would be swallowed. Ours is never watched in
// delay()'s wait: nothing on it needs an answer before the next key poll or
// push, which read what has come in without blocking, so it costs no
// wake-ups. SDL's connection still carries the window, its events and the
// lost-display news.
#include "sdl2_x11_own.h"

#include <dlfcn.h>

#include "sdl2_x11.h"

namespace sdl2_backend {
namespace {

OwnXlib xlib_calls;
Display* own = nullptr;

void handle(XEvent& event)
{
    if (!keys_take_event(event)) {
        push_take_event(event);
    }
}

}  // namespace

void* loaded_library(std::initializer_list<const char*> names, const char* symbol)
{
    for (const char* name : names) {
        // SDL holds the library until SDL_Quit; our reference keeps it mapped
        // past that, for a lost-display call during the exit handlers.
        if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
            return handle;
        }
    }
    return dlsym(RTLD_DEFAULT, symbol) != nullptr ? RTLD_DEFAULT : nullptr;
}

void* library_symbol(void* library, const char* name) { return library != nullptr ? dlsym(library, name) : nullptr; }

const OwnXlib& own_xlib() { return xlib_calls; }

Display* own_display() { return own; }

void own_open(Display* sdl_display, Window window)
{
    void* xlib = x11_library();
    const auto open_display = library_function<decltype(&XOpenDisplay)>(xlib, "XOpenDisplay");
    const auto display_string = library_function<decltype(&XDisplayString)>(xlib, "XDisplayString");
    xlib_calls.events_queued = library_function<decltype(&XEventsQueued)>(xlib, "XEventsQueued");
    xlib_calls.next_event = library_function<decltype(&XNextEvent)>(xlib, "XNextEvent");
    xlib_calls.flush = library_function<decltype(&XFlush)>(xlib, "XFlush");
    xlib_calls.sync = library_function<decltype(&XSync)>(xlib, "XSync");
    xlib_calls.set_error_handler = library_function<decltype(&XSetErrorHandler)>(xlib, "XSetErrorHandler");
    if (open_display == nullptr || display_string == nullptr || xlib_calls.events_queued == nullptr ||
        xlib_calls.next_event == nullptr || xlib_calls.flush == nullptr || xlib_calls.sync == nullptr ||
        xlib_calls.set_error_handler == nullptr) {
        return;
    }
    // The server SDL reached, by the name it used (and the same authority file).
    own = open_display(display_string(sdl_display));
    if (own == nullptr) {
        return;
    }
    const bool keys = keys_start(own);
    const bool push = push_start(own, window);
    if (!keys && !push) {
        if (const auto close_display = library_function<decltype(&XCloseDisplay)>(xlib, "XCloseDisplay")) {
            close_display(own);
        }
        own = nullptr;
    }
}

void own_read()
{
    if (own == nullptr) {
        return;
    }
    // QueuedAfterReading reads what the socket holds, never waiting for more;
    // a broken connection ends the process through the lost-display handler.
    while (xlib_calls.events_queued(own, QueuedAfterReading) > 0) {
        XEvent event;
        xlib_calls.next_event(own, &event);
        handle(event);
    }
}

void own_wait()
{
    XEvent event;
    xlib_calls.next_event(own, &event);  // flushes first, then blocks
    handle(event);
    own_read();
}

}  // namespace sdl2_backend
