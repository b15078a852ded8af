// Escape's state on X11 from XInput2 raw key events on the root window: global, and read at the poll without a round trip.
//
// Raw key events come for every key of every master keyboard, whichever
// window has the focus (and, from XInput 2.1 on, whatever grabs are
// active), just as the server's keyboard state that the poll asked for
// before. The state starts from one keyboard-state query made after the
// selection: events the server sent before it handled that query are
// already in its answer and are skipped by their serial number.
#include <optional>

#include "sdl2_x11.h"
#include "sdl2_x11_own.h"

#if __has_include(<X11/extensions/XInput2.h>)
#include <X11/extensions/XInput2.h>
#define SEEKER_HAVE_XINPUT2 1
#endif

namespace sdl2_backend {

#ifdef SEEKER_HAVE_XINPUT2
namespace {

bool active = false;
int xi_opcode = 0;
KeyCode escape_keycode = 0;
unsigned long first_serial = 0;  // events before this request are in the starting state
bool escape_down = false;
bool escape_pressed = false;  // pressed since the last x11_take_escape_press
decltype(&XGetEventData) get_event_data = nullptr;
decltype(&XFreeEventData) free_event_data = nullptr;

}  // namespace

bool keys_start(Display* display)
{
    void* xi = loaded_library({"libXi.so.6", "libXi.so", "libXi.so.7", "libXi.6.dylib", "/opt/X11/lib/libXi.6.dylib"},
                              "XISelectEvents");
    const auto query_version = library_function<decltype(&XIQueryVersion)>(xi, "XIQueryVersion");
    const auto select_events = library_function<decltype(&XISelectEvents)>(xi, "XISelectEvents");
    void* xlib = x11_library();
    const auto query_extension = library_function<decltype(&XQueryExtension)>(xlib, "XQueryExtension");
    const auto query_keymap = library_function<decltype(&XQueryKeymap)>(xlib, "XQueryKeymap");
    const auto to_keycode = library_function<decltype(&XKeysymToKeycode)>(xlib, "XKeysymToKeycode");
    get_event_data = library_function<decltype(&XGetEventData)>(xlib, "XGetEventData");
    free_event_data = library_function<decltype(&XFreeEventData)>(xlib, "XFreeEventData");
    if (query_version == nullptr || select_events == nullptr || query_extension == nullptr ||
        query_keymap == nullptr || to_keycode == nullptr || get_event_data == nullptr ||
        free_event_data == nullptr) {
        return false;
    }
    int event_base = 0;
    int error_base = 0;
    if (query_extension(display, "XInputExtension", &xi_opcode, &event_base, &error_base) == False) {
        return false;
    }
    // Announcing 2.2 gets raw events whatever grabs are active (2.1 and
    // later). libXi answers BadRequest itself, without asking, where the
    // server has no XInput 2.
    int major = 2;
    int minor = 2;
    if (query_version(display, &major, &minor) != Success || major < 2) {
        return false;
    }
    constexpr KeySym kEscapeKeysym = 0xff1b;  // XK_Escape
    escape_keycode = to_keycode(display, kEscapeKeysym);
    if (escape_keycode == 0) {
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{};
    mask.deviceid = XIAllMasterDevices;  // each key once, through the master keyboard it drives
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    if (select_events(display, DefaultRootWindow(display), &mask, 1) != Success) {
        return false;
    }
    // The query is a round trip, once: from here on the events keep the state.
    first_serial = NextRequest(display);
    char keys[32] = {};
    query_keymap(display, keys);
    escape_down = (keys[escape_keycode / 8] & (1 << (escape_keycode % 8))) != 0;
    active = true;
    return true;
}

bool keys_take_event(XEvent& event)
{
    XGenericEventCookie& cookie = event.xcookie;
    if (!active || cookie.type != GenericEvent || cookie.extension != xi_opcode ||
        (cookie.evtype != XI_RawKeyPress && cookie.evtype != XI_RawKeyRelease)) {
        return false;
    }
    if (cookie.serial < first_serial || get_event_data(own_display(), &cookie) == False) {
        return true;
    }
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    if (raw->detail == escape_keycode) {
        escape_down = cookie.evtype == XI_RawKeyPress;
        escape_pressed = escape_pressed || escape_down;
    }
    free_event_data(own_display(), &cookie);
    return true;
}

std::optional<bool> keys_escape_down()
{
    if (!active) {
        return std::nullopt;
    }
    own_read();
    return escape_down;
}

bool x11_take_escape_press()
{
    const bool pressed = escape_pressed;
    escape_pressed = false;
    return pressed;
}

#else  // no XInput 2 headers: the keyboard state is asked for at each poll

bool keys_start(Display*) { return false; }
bool keys_take_event(XEvent&) { return false; }
std::optional<bool> keys_escape_down() { return std::nullopt; }
bool x11_take_escape_press() { return false; }

#endif

}  // namespace sdl2_backend
