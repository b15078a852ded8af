// The program's own X connection beside SDL's, shared by the raw key events and the push; Xlib's types inside.
#pragma once

#include <initializer_list>
#include <optional>

#include <X11/Xlib.h>

namespace sdl2_backend {

// A library already in the process (one SDL loaded), by the file names it
// has on the systems SDL's x11 driver runs on, or null. RTLD_NOLOAD never
// loads one that SDL did not; an SDL linked to it directly puts it in the
// global scope, found by `symbol`.
void* loaded_library(std::initializer_list<const char*> names, const char* symbol);

// One function of such a library, by its declaration in the X headers; null
// when the library or the function is missing.
void* library_symbol(void* library, const char* name);
template <typename Function>
Function library_function(void* library, const char* name)
{
    return reinterpret_cast<Function>(library_symbol(library, name));
}

// The Xlib functions the own connection uses, from the libX11 that SDL loaded.
struct OwnXlib {
    decltype(&XEventsQueued) events_queued = nullptr;
    decltype(&XNextEvent) next_event = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XSetErrorHandler) set_error_handler = nullptr;
};
const OwnXlib& own_xlib();

// Opens our connection to the server SDL's `sdl_display` reached, and sets
// up the raw key events and the push to `window` (SDL's) on it. Call once
// the window exists.
void own_open(Display* sdl_display, Window window);

// Our connection; null when it could not be opened (then neither raw keys
// nor our push are used, and SDL's connection serves as before).
Display* own_display();

// Handles the events that have already come in on our connection, reading
// the socket without blocking: raw key events and push completions. The
// server's answers are never waited for here.
void own_read();

// Blocks until one more event comes in on our connection, then handles it
// with any others queued. Used only by a push whose image the server still
// reads; a server that stops answering keeps it waiting, and a lost one ends
// the process through the lost-display handler.
void own_wait();

// Set up on our connection by own_open: false leaves that part to SDL's
// connection (the keyboard state asked for at each poll, SDL's window surface).
bool keys_start(Display* display);
bool push_start(Display* display, Window window);

// The event handlers of the key state and the push: true when the event was theirs.
bool keys_take_event(XEvent& event);
bool push_take_event(const XEvent& event);

// Escape's state as the raw key events left it, after reading what has come
// in; nullopt when raw key events are not used.
std::optional<bool> keys_escape_down();

}  // namespace sdl2_backend
