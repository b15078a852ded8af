// Escape on X11: XInput 2 raw key events on the root window, global and read at the poll without a round trip; the keyboard state where there are none.
//
// Raw key events come for every key of every master keyboard, whichever
// window has the focus and, as announced from XInput 2.1 on, whatever grabs
// are active. Escape's state starts from one keyboard-state query made after
// the selection: events the server sent before it handled that query are
// already in its answer and are skipped by their serial number. A press and
// its release within one wait both come in before the next poll: the latch
// keeps the press for it.
//
// Without XInput 2 (or 2.1) the poll asks for the server's keyboard state, a
// round trip each time, and the window's own key presses latch a tap while
// it has the focus; a tap elsewhere goes unseen.
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include "x11_window.h"

namespace x11_backend {
namespace {

bool raw = false;  // raw key events keep the state
int xi_opcode = 0;
KeyCode escape_keycode = 0;      // 0 where the keyboard has no Escape: never down
unsigned long first_serial = 0;  // raw events before this request are in the starting state
bool escape_down = false;
bool escape_pressed = false;  // pressed since the last keys_take_escape_press

bool escape_in(const char keys[32])
{
    return escape_keycode != 0 && (keys[escape_keycode / 8] & (1 << (escape_keycode % 8))) != 0;
}

// Selects raw key presses and releases on the root window; false where the
// server has no XInput 2.1 or later.
bool select_raw_events(Display* d)
{
    int event_base = 0;
    int error_base = 0;
    if (XQueryExtension(d, "XInputExtension", &xi_opcode, &event_base, &error_base) == False) {
        return false;
    }
    // Announcing 2.2 gets raw events whatever grabs are active (2.1 and
    // later). libXi answers BadRequest itself, without asking, where the
    // server has no XInput 2.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{};
    mask.deviceid = XIAllMasterDevices;  // each key once, through the master keyboard it drives
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    return XISelectEvents(d, DefaultRootWindow(d), &mask, 1) == Success;
}

}  // namespace

long keys_start()
{
    Display* d = display();
    escape_keycode = XKeysymToKeycode(d, XK_Escape);
    raw = escape_keycode != 0 && select_raw_events(d);
    // The key may be down already (held since before the start): one round
    // trip, once. From here on raw events keep the state.
    first_serial = NextRequest(d);
    char keys[32] = {};
    XQueryKeymap(d, keys);
    escape_down = escape_in(keys);
    return raw ? 0 : KeyPressMask;
}

bool keys_take_event(XEvent& event)
{
    if (!raw) {
        // The window's own key presses: a tap while it has the focus.
        if (event.type == KeyPress && event.xkey.window == window()) {
            escape_pressed = escape_pressed || (escape_keycode != 0 && event.xkey.keycode == escape_keycode);
            return true;
        }
        return false;
    }
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != xi_opcode ||
        (cookie.evtype != XI_RawKeyPress && cookie.evtype != XI_RawKeyRelease)) {
        return false;
    }
    if (cookie.serial < first_serial || XGetEventData(display(), &cookie) == False) {
        return true;
    }
    const auto* raw_event = static_cast<const XIRawEvent*>(cookie.data);
    if (raw_event->detail == escape_keycode) {
        escape_down = cookie.evtype == XI_RawKeyPress;
        escape_pressed = escape_pressed || escape_down;
    }
    XFreeEventData(display(), &cookie);
    return true;
}

bool keys_escape_down()
{
    read_events();  // raw events, or the window's key presses, that have come in
    if (raw) {
        return escape_down;
    }
    char keys[32] = {};
    XQueryKeymap(display(), keys);
    return escape_in(keys);
}

bool keys_take_escape_press()
{
    const bool pressed = escape_pressed;
    escape_pressed = false;
    return pressed;
}

}  // namespace x11_backend
