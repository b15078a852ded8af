// The x11 window system on XCB: its one connection, the window and its properties, the events, and the wait between frames.
//
// One connection owns everything: the window, the raw key events, the push
// and its acknowledgements. The wait sleeps on its socket, so a quiet frame
// costs one wake-up; whatever comes in (an expose, a key, a close request)
// is handled as it comes, and the wait still lasts to its deadline.
//
// Over a distant display each reply waited for costs a round trip, so the
// start sends its requests in three flights, each sent whole before any of
// its replies is read, each needing only what the one before it answered:
//   1. the connection's setup: the screens, their visuals and pixel formats;
//   2. the resources (Xft.dpi, for the window's size), the atoms, the
//      extensions (XInput, MIT-SHM, BIG-REQUESTS) and the keyboard map;
//   3. the window with all its properties, the palette's colours, the
//      shared-memory attaches, the map, XInput's version, the raw key
//      events' selection and the key state (last: its reply says every
//      earlier request was handled, and the map's expose came before it).
// The first frame goes out on the window's first expose, which the map
// brings (at once on a bare server, once a window manager has put it up).
#include "x11_window.h"

#include <signal.h>
#include <unistd.h>
#include <xcb/bigreq.h>
#include <xcb/shm.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcb_xrm.h>
#include <xcb/xinput.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_icon.h"
#include "window_system.h"

namespace x11_backend {
namespace {

using native_backend::Clock;
using native_backend::Opened;
using native_backend::Waited;

xcb_connection_t* the_connection = nullptr;
const xcb_screen_t* the_screen = nullptr;
xcb_window_t the_window = 0;
bgi::PixelScale the_scale;  // 1 until open() reads the desktop's
// The atoms the window's properties and its window manager's messages name,
// interned in the second flight: the few the window uses, not all of EWMH's.
enum Atom {
    kWmProtocols,
    kWmDeleteWindow,
    kNetWmPing,
    kNetWmName,
    kNetWmIconName,
    kUtf8String,
    kNetWmIcon,
    kNetWmPid,
    kNetWmWindowType,
    kNetWmWindowTypeNormal,
    kAtoms
};
constexpr const char* kAtomNames[kAtoms] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_NAME",        "_NET_WM_ICON_NAME",
    "UTF8_STRING",  "_NET_WM_ICON",     "_NET_WM_PID",  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"};
xcb_atom_t atoms[kAtoms] = {};
bool close_requested = false;  // a window manager asked the window to close; the wait acts on it

constexpr char kTitle[] = "Seeker";
// WM_CLASS: the instance and the class, each ending in a zero byte. The
// desktop entry's id (seeker.desktop), which desktops match the class to.
constexpr char kClass[] = "seeker\0seeker";
// The icon's size on the window: the taskbar's and the switcher's.
constexpr int kIconSize = 64;

// Beyond any desktop there is (16 is 1536 dpi, a 10240x7680 window): a
// mistyped Xft.dpi must not ask for images of gigabytes.
constexpr int kMaxScale = 16;

// The most of RESOURCE_MANAGER read, in 4-byte units (xrdb's own limit is far below).
constexpr std::uint32_t kResourcesLength = 1u << 22;

std::string display_name()
{
    const char* name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

// The desktop's scale, as X11 desktops give it to their programs: Xft.dpi in
// the resources the server holds for every client (the root window's
// RESOURCE_MANAGER, which `xrdb -merge` sets). 96 dpi is 1. The nearest whole
// number to dpi / 96, halves going up (144 dpi is 2, 143 is 1): blocks of
// whole pixels, and never smaller than the desktop's 100 %. No Xft.dpi, or
// one that is no number, is 1.
int desktop_scale(xcb_get_property_reply_t* resources)
{
    if (resources == nullptr || resources->format != 8 || xcb_get_property_value_length(resources) <= 0) {
        return 1;
    }
    const std::string text(static_cast<const char*>(xcb_get_property_value(resources)),
                           static_cast<std::size_t>(xcb_get_property_value_length(resources)));
    xcb_xrm_database_t* database = xcb_xrm_database_from_string(text.c_str());
    if (database == nullptr) {
        return 1;
    }
    char* value = nullptr;
    double dpi = 0;
    if (xcb_xrm_resource_get_string(database, "Xft.dpi", "Xft.Dpi", &value) == 0 && value != nullptr) {
        char* end = nullptr;
        dpi = std::strtod(value, &end);
        if (end == value || !std::isfinite(dpi)) {
            dpi = 0;
        }
    }
    std::free(value);
    xcb_xrm_database_free(database);
    const double whole = std::floor(dpi / 96.0 + 0.5);  // halves up
    return whole < 1 ? 1 : whole > kMaxScale ? kMaxScale : static_cast<int>(whole);
}

// The visual the frames are shown in: the screen's own when it is
// TrueColor. Else, on a screen deeper than 8 bits (a DirectColor default,
// say), a TrueColor visual of its depth, with a colormap of its own: the
// server shows its pixels as their channels say. Else (an 8-bit screen:
// PseudoColor, StaticColor, GrayScale and the like) the screen's own visual
// and colormap: such a screen shows every window through the one colormap
// installed, the default, so a window of another visual would show wrong
// colours, or none, unless a window manager installed its colormap instead
// of everyone else's.
Visual choose_visual()
{
    Visual own{the_screen->root_visual, the_screen->root_depth, 0, the_screen->default_colormap};
    Visual true_colour{};
    for (auto depths = xcb_screen_allowed_depths_iterator(the_screen); depths.rem != 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0; xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t& v = *visuals.data;
            if (v.visual_id == own.id) {
                own.visual_class = v._class;
            } else if (v._class == XCB_VISUAL_CLASS_TRUE_COLOR && depths.data->depth == own.depth && own.depth > 8 &&
                       true_colour.id == 0) {
                true_colour = Visual{v.visual_id, own.depth, v._class, 0};
            }
        }
    }
    if (own.visual_class == XCB_VISUAL_CLASS_TRUE_COLOR || true_colour.id == 0) {
        return own;
    }
    true_colour.colormap = xcb_generate_id(the_connection);
    xcb_create_colormap(the_connection, XCB_COLORMAP_ALLOC_NONE, true_colour.colormap, the_screen->root,
                        true_colour.id);
    return true_colour;
}

// The program's icon for the taskbar and the switcher: width, height, then
// ARGB pixels, one 32-bit value each.
void set_icon()
{
    const raster::Canvas icon = app_icon::draw(kIconSize);
    std::vector<std::uint32_t> property;
    property.reserve(2 + kIconSize * kIconSize);
    property.push_back(kIconSize);
    property.push_back(kIconSize);
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const raster::Rgb c = raster::kPalette[icon.at(x, y)];
            property.push_back(0xFF000000u | static_cast<std::uint32_t>(c.r) << 16 |
                               static_cast<std::uint32_t>(c.g) << 8 | c.b);
        }
    }
    xcb_change_property(the_connection, XCB_PROP_MODE_REPLACE, the_window, atoms[kNetWmIcon], XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(property.size()), property.data());
}

// Title, class, size hints, host, pid, type, protocols and icon: what a
// window manager and a desktop read before the window is mapped.
void set_properties()
{
    xcb_connection_t* c = the_connection;
    constexpr auto kTitleLength = static_cast<std::uint32_t>(sizeof kTitle - 1);
    xcb_icccm_set_wm_name(c, the_window, XCB_ATOM_STRING, 8, kTitleLength, kTitle);
    xcb_icccm_set_wm_icon_name(c, the_window, XCB_ATOM_STRING, 8, kTitleLength, kTitle);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, the_window, atoms[kNetWmName], atoms[kUtf8String], 8, kTitleLength,
                        kTitle);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, the_window, atoms[kNetWmIconName], atoms[kUtf8String], 8,
                        kTitleLength, kTitle);
    xcb_icccm_set_wm_class(c, the_window, sizeof kClass, kClass);

    // Not resizable: the least and the greatest size are both the canvas at
    // the scale (640x480 at 1). The position is the user's (the top-left
    // corner), so a window manager keeps it.
    xcb_size_hints_t size{};
    xcb_icccm_size_hints_set_position(&size, 1, 0, 0);
    xcb_icccm_size_hints_set_min_size(&size, the_scale.device_width(), the_scale.device_height());
    xcb_icccm_size_hints_set_max_size(&size, the_scale.device_width(), the_scale.device_height());
    xcb_icccm_set_wm_normal_hints(c, the_window, &size);

    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(c, the_window, &hints);

    // The host's name in WM_CLIENT_MACHINE, which _NET_WM_PID is only valid with.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        xcb_icccm_set_wm_client_machine(c, the_window, XCB_ATOM_STRING, 8,
                                        static_cast<std::uint32_t>(std::strlen(host)), host);
    }
    const auto pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, the_window, atoms[kNetWmPid], XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, the_window, atoms[kNetWmWindowType], XCB_ATOM_ATOM, 32, 1,
                        &atoms[kNetWmWindowTypeNormal]);
    xcb_atom_t protocols[] = {atoms[kWmDeleteWindow], atoms[kNetWmPing]};
    xcb_icccm_set_wm_protocols(c, the_window, atoms[kWmProtocols], 2, protocols);
    set_icon();
}

// A window manager's message: a close request is noted for the wait, a ping is answered.
void handle_protocol(const xcb_client_message_event_t& message)
{
    if (message.window != the_window || message.type != atoms[kWmProtocols] || message.format != 32) {
        return;
    }
    const xcb_atom_t protocol = message.data.data32[0];
    if (protocol == atoms[kWmDeleteWindow]) {
        close_requested = true;
    }
    if (protocol == atoms[kNetWmPing]) {
        // Back to the root window, where the window manager listens: the
        // ping's own message, its window the root's.
        xcb_client_message_event_t pong = message;
        pong.response_type = XCB_CLIENT_MESSAGE;
        pong.window = the_screen->root;
        xcb_send_event(the_connection, 0, the_screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&pong));
    }
}

// Handles what has come in, sends what that asked for (a repaint, a ping's
// answer), and goes on until nothing more has come in since the last send,
// or a close request is noted. What XCB read off the socket earlier (while
// a reply was waited for, say) is in its queue already: the socket would
// not wake for it.
void settle()
{
    while (!close_requested) {
        push_repaint();
        if (xcb_flush(the_connection) <= 0) {
            check_connection();
        }
        xcb_generic_event_t* event = xcb_poll_for_queued_event(the_connection);
        if (event == nullptr) {
            push_take_replies();
            return;
        }
        handle(*event);
        std::free(event);
        read_events();
    }
}

// Whatever the start made: the server frees it all with the connection.
Opened give_up(Opened how)
{
    xcb_disconnect(the_connection);
    the_connection = nullptr;
    the_screen = nullptr;
    return how;
}

Opened open(std::string& why)
{
    // A write to a server that has gone would end the process by SIGPIPE
    // before the connection could tell: ignored, the write fails instead,
    // and the broken connection ends it with the one line.
    signal(SIGPIPE, SIG_IGN);

    // 1. The setup. DISPLAY names the server; none set, or no server there, is no connection.
    int screen_number = 0;
    the_connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(the_connection) != 0) {
        return give_up(Opened::unreachable);
    }
    xcb_connection_t* c = the_connection;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && screens.rem != 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return give_up(Opened::unreachable);
    }
    the_screen = screens.data;

    // 2. Resources, atoms, extensions, the keyboard map.
    const auto resources =
        xcb_get_property(c, 0, the_screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kResourcesLength);
    xcb_intern_atom_cookie_t atom_cookies[kAtoms];
    for (int i = 0; i < kAtoms; ++i) {
        atom_cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    }
    xcb_prefetch_extension_data(c, &xcb_input_id);
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    // Not xcb_prefetch_maximum_request_length yet: it waits for this answer.
    xcb_prefetch_extension_data(c, &xcb_big_requests_id);
    keys_ask();
    xcb_flush(c);
    xcb_get_property_reply_t* resources_reply = xcb_get_property_reply(c, resources, nullptr);
    the_scale = bgi::PixelScale::whole(desktop_scale(resources_reply));
    std::free(resources_reply);
    bool interned = true;
    for (int i = 0; i < kAtoms; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, atom_cookies[i], nullptr);
        atoms[i] = reply != nullptr ? reply->atom : 0;
        interned = interned && atoms[i] != 0;
        std::free(reply);
    }
    // An atom is never refused: only a broken connection goes without.
    check_connection();
    if (!interned) {
        native_backend::display_lost();
    }

    // 3. The window and all that goes with it; BIG-REQUESTS' switch first, now that the server said it has it.
    xcb_prefetch_maximum_request_length(c);
    const Visual visual = choose_visual();
    if (!push_can_show(visual, why)) {
        why = "the X server at DISPLAY=" + display_name() + " " + why;
        return give_up(Opened::refused);
    }
    the_window = xcb_generate_id(c);
    // No background: an exposed window keeps what was there until the
    // repaint, which restores every pixel, so the server never flashes it
    // black. Values in the order of their bits.
    constexpr std::uint32_t kEvents = XCB_EVENT_MASK_EXPOSURE;
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, kEvents, visual.colormap};
    const xcb_void_cookie_t made = xcb_create_window_checked(
        c, visual.depth, the_window, the_screen->root, 0, 0, static_cast<std::uint16_t>(the_scale.device_width()),
        static_cast<std::uint16_t>(the_scale.device_height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual.id,
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    set_properties();
    push_start(visual);
    // Mapped before the key state is asked for: on a bare server the map's
    // expose then comes in before that last reply, and the first frame,
    // black, goes out as a fill (a whole image from fresh shared memory
    // would cost the server a page fault for every page of it).
    xcb_map_window(c, the_window);
    keys_start(kEvents);
    xcb_flush(c);
    if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
        why = "the X server at DISPLAY=" + display_name() + " refused the window (X error " +
              std::to_string(error->error_code) + ")";
        std::free(error);
        return give_up(Opened::refused);
    }
    const bool shown = push_finish(why);
    keys_finish(kEvents);
    check_connection();
    if (!shown) {
        why = "the X server at DISPLAY=" + display_name() + " " + why;
        return give_up(Opened::refused);
    }
    // The map's expose, on a bare server, came before the key state's reply.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
        handle(*event);
        std::free(event);
    }
    return Opened::opened;
}

void show(const raster::Canvas& canvas, raster::Rect changed)
{
    push_show(canvas, changed);
    if (xcb_flush(the_connection) <= 0) {
        check_connection();
    }
}

Waited wait_until(Clock::time_point deadline)
{
    const int socket = xcb_get_file_descriptor(the_connection);
    for (;;) {
        settle();
        if (close_requested) {
            return Waited::closed;
        }
        switch (bgi::wait_readable_until(socket, deadline)) {
        case bgi::Woken::deadline:
            return Waited::deadline;
        case bgi::Woken::readable:
            read_events();
            break;
        case bgi::Woken::not_a_socket:
            // Never happens to a live connection; the frame keeps its wait.
            std::this_thread::sleep_until(deadline);
            return Waited::deadline;
        }
    }
}

}  // namespace

xcb_connection_t* connection() { return the_connection; }

const xcb_screen_t& screen() { return *the_screen; }

xcb_window_t window() { return the_window; }

const bgi::PixelScale& pixel_scale() { return the_scale; }

void check_connection()
{
    if (xcb_connection_has_error(the_connection) != 0) {
        native_backend::display_lost();
    }
}

void handle(const xcb_generic_event_t& event)
{
    if (keys_take_event(event) || push_take_event(event)) {
        return;
    }
    switch (event.response_type & 0x7F) {
    case XCB_EXPOSE:
        // The server paints no background (none is set): the window's whole
        // picture comes back from the last frame shown.
        push_window_lost();
        break;
    case XCB_CLIENT_MESSAGE:
        handle_protocol(reinterpret_cast<const xcb_client_message_event_t&>(event));
        break;
    default:
        break;
    }
}

void read_events()
{
    // Reads what the socket holds, never waiting for more.
    while (xcb_generic_event_t* event = xcb_poll_for_event(the_connection)) {
        handle(*event);
        std::free(event);
    }
    check_connection();
    push_take_replies();
    keys_take_replies();
}

const native_backend::WindowSystem& window_system()
{
    static const native_backend::WindowSystem system{open, show, wait_until, keys_escape_down, keys_take_escape_press};
    return system;
}

}  // namespace x11_backend
