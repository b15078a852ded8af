// Escape on X11: XInput 2 raw key events on the root window, global and read at the poll without a round trip; the keyboard state where there are none.
//
// Raw key events come for every key of every master keyboard, whichever
// window has the focus and, as announced from XInput 2.1 on, whatever grabs
// are active. Escape's state starts from one keyboard-state query sent after
// the selection: events the server sent before it handled that query are
// already in its answer and are skipped by their sequence number. A press
// and its release within one wait both come in before the next poll: the
// latch keeps the press for it.
//
// Without XInput 2 (or 2.1) the poll asks for the server's keyboard state, a
// round trip each time, and the window's own key presses latch a tap while
// it has the focus; a tap elsewhere goes unseen.
//
// Escape is whichever key the keyboard map gives the Escape keysym, and the
// map may change while the program runs (setxkbmap, xmodmap, a key pressed
// on another keyboard): the server then sends every client a MappingNotify.
// The map is asked for again, and a request right after it says, by its
// reply, when the map's has come. Key events that come meanwhile are under
// the new map: they wait for it, and are taken in order once it is in.
// Nothing ever waits for the answer but the keyboard-state poll, which
// waits for the server anyway.
#include <xcb/xcb_keysyms.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply: whether a reply has come, without waiting for it
#include <xcb/xinput.h>

#include <cstdlib>
#include <vector>

#include "x11_window.h"

namespace x11_backend {
namespace {

constexpr xcb_keysym_t kEscape = 0xFF1B;  // XK_Escape

xcb_key_symbols_t* symbols = nullptr;  // the keyboard map, asked for in the second flight and at each change
xcb_keycode_t escape_keycode = 0;      // 0 where the keyboard has no Escape: never down
bool raw = false;                      // raw key events keep the state
std::uint8_t xi_opcode = 0;
bool version_asked = false;
xcb_input_xi_query_version_cookie_t version{};
xcb_query_keymap_cookie_t start_state{};
unsigned int first_sequence = 0;  // raw events before this request are in the starting state
bool escape_down = false;
bool escape_pressed = false;  // pressed since the last keys_take_escape_press

// A change of the map being followed: the request whose reply says the new
// map's has come, and the key events that came under a map not yet known.
bool map_asked = false;
xcb_get_input_focus_cookie_t map_answered{};
bool map_changed_again = false;  // changed once more while the new map was on its way
struct KeyEvent {
    xcb_keycode_t key;
    bool press;
};
std::vector<KeyEvent> waiting_for_map;

bool escape_in(const std::uint8_t keys[32])
{
    return escape_keycode != 0 && (keys[escape_keycode / 8] & (1 << (escape_keycode % 8))) != 0;
}

void select_key_presses(std::uint32_t window_events)
{
    const std::uint32_t events = window_events | XCB_EVENT_MASK_KEY_PRESS;
    xcb_change_window_attributes(connection(), window(), XCB_CW_EVENT_MASK, &events);
}

// Escape's key in the map, whose answer must have come: no round trip.
xcb_keycode_t escape_in_map()
{
    xcb_keycode_t code = 0;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, kEscape)) {
        code = codes[0] != XCB_NO_SYMBOL ? codes[0] : 0;
        std::free(codes);
    }
    return code;
}

// A key event under the map as it is known: a press or release of Escape
// (raw events), or a press of the window's own (without them).
void take_key(xcb_keycode_t key, bool press)
{
    if (escape_keycode == 0 || key != escape_keycode) {
        return;
    }
    if (raw) {
        escape_down = press;
    }
    escape_pressed = escape_pressed || press;
}

// The map changed: it is asked for again, unless it is on its way already.
void follow_map()
{
    if (map_asked) {
        map_changed_again = true;  // xcb-keysyms asks again only once its answer is taken
        return;
    }
    xcb_mapping_notify_event_t change{};
    change.request = XCB_MAPPING_KEYBOARD;
    xcb_refresh_keyboard_mapping(symbols, &change);
    map_answered = xcb_get_input_focus(connection());
    map_asked = true;
}

// Takes the new map once it has come (`wait`: waits for it), then the key
// events that waited for it, in order.
void take_map(bool wait)
{
    if (!map_asked) {
        return;
    }
    void* reply = nullptr;
    if (wait) {
        reply = xcb_get_input_focus_reply(connection(), map_answered, nullptr);
    } else {
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection(), map_answered.sequence, &reply, &error) == 0) {
            return;
        }
        std::free(error);
    }
    std::free(reply);
    check_connection();
    map_asked = false;
    escape_keycode = escape_in_map();
    for (const KeyEvent& e : waiting_for_map) {
        take_key(e.key, e.press);
    }
    waiting_for_map.clear();
    if (map_changed_again) {
        map_changed_again = false;
        follow_map();
    }
}

void key_event(xcb_keycode_t key, bool press)
{
    if (map_asked) {
        waiting_for_map.push_back(KeyEvent{key, press});
    } else {
        take_key(key, press);
    }
}

// The server's keyboard state, a round trip: false where none comes back.
bool escape_in_state(xcb_query_keymap_cookie_t cookie)
{
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection(), cookie, nullptr);
    check_connection();
    take_map(false);  // a new map, asked for before this, has come
    const bool down = reply != nullptr && escape_in(reply->keys);
    std::free(reply);
    return down;
}

}  // namespace

void keys_ask() { symbols = xcb_key_symbols_alloc(connection()); }

void keys_start(std::uint32_t window_events)
{
    xcb_connection_t* c = connection();
    // The map's reply came in the second flight: no round trip here.
    escape_keycode = escape_in_map();
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
    if (escape_keycode != 0 && xi != nullptr && xi->present != 0) {
        // Announcing 2.2 gets raw events whatever grabs are active (2.1 and
        // later). The selection is sent before the version's answer is
        // read: a server without XInput 2 refuses both (unprinted), and an
        // XInput 2.0 one sends raw events that the keyboard-state poll
        // leaves aside.
        xi_opcode = xi->major_opcode;
        version = xcb_input_xi_query_version(c, 2, 2);
        version_asked = true;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},  // each key once, through the master keyboard it drives
               XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        xcb_input_xi_select_events(c, screen().root, 1, &mask.head);
    } else {
        select_key_presses(window_events);
    }
    // The key may be down already (held since before the start): asked once,
    // after the selection. From here on raw events keep the state.
    start_state = xcb_query_keymap(c);
    first_sequence = start_state.sequence;
}

void keys_finish(std::uint32_t window_events)
{
    if (version_asked) {
        xcb_input_xi_query_version_reply_t* reply = xcb_input_xi_query_version_reply(connection(), version, nullptr);
        raw =
            reply != nullptr && (reply->major_version > 2 || (reply->major_version == 2 && reply->minor_version >= 1));
        std::free(reply);
        if (!raw) {
            select_key_presses(window_events);
        }
    }
    escape_down = escape_in_state(start_state);
}

bool keys_take_event(const xcb_generic_event_t& event)
{
    const int type = event.response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        if (reinterpret_cast<const xcb_mapping_notify_event_t&>(event).request == XCB_MAPPING_KEYBOARD) {
            follow_map();
        }
        return true;  // the modifiers' or the pointer's: Escape stays where it is
    }
    take_map(false);  // a key event that comes after the new map's answer is under it
    if (!raw) {
        // The window's own key presses: a tap while it has the focus.
        if (type == XCB_KEY_PRESS) {
            const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
            if (key.event != window()) {
                return false;
            }
            key_event(key.detail, true);
            return true;
        }
        return false;
    }
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    if (type != XCB_GE_GENERIC || generic.extension != xi_opcode ||
        (generic.event_type != XCB_INPUT_RAW_KEY_PRESS && generic.event_type != XCB_INPUT_RAW_KEY_RELEASE)) {
        return false;
    }
    // Sequence numbers wrap: the difference's sign tells which came first.
    if (static_cast<int>(generic.full_sequence - first_sequence) < 0) {
        return true;
    }
    const auto& key = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
    key_event(static_cast<xcb_keycode_t>(key.detail), generic.event_type == XCB_INPUT_RAW_KEY_PRESS);
    return true;
}

void keys_take_replies() { take_map(false); }

bool keys_escape_down()
{
    read_events();  // raw events, or the window's key presses, that have come in
    if (raw) {
        return escape_down;
    }
    return escape_in_state(xcb_query_keymap(connection()));
}

bool keys_take_escape_press()
{
    const bool pressed = escape_pressed;
    escape_pressed = false;
    return pressed;
}

}  // namespace x11_backend
