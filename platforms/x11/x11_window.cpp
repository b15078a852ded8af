// The x11 window system: its one Xlib connection, the window and its properties, the events, and the wait between frames.
//
// One connection owns everything: the window, the raw key events, the push
// and its acknowledgements. The wait sleeps on its socket, so a quiet frame
// costs one wake-up; whatever comes in (an expose, a key, a close request)
// is handled as it comes, and the wait still lasts to its deadline.
#include "x11_window.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include "app_icon.h"
#include "window_system.h"

namespace x11_backend {
namespace {

using native_backend::Clock;
using native_backend::Opened;

Display* the_display = nullptr;
Window the_window = 0;
bgi::PixelScale the_scale;  // 1 until open() reads the desktop's
unsigned long refused_request = 0;

// The atoms the window uses, asked for in one round trip. Xlib keeps the
// answers, so its own calls that name one of them (XSetWMProperties names
// WM_LOCALE_NAME, XSetWMProtocols WM_PROTOCOLS) ask the server nothing more.
enum AtomName {
    kWmProtocols,
    kWmDeleteWindow,
    kNetWmPing,
    kNetWmName,
    kNetWmIconName,
    kUtf8String,
    kNetWmPid,
    kNetWmIcon,
    kNetWmWindowType,
    kNetWmWindowTypeNormal,
    kWmLocaleName,
    kAtomCount
};
const char* atom_names[kAtomCount] = {
    "WM_PROTOCOLS",  "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_NAME",        "_NET_WM_ICON_NAME",
    "UTF8_STRING",   "_NET_WM_PID",      "_NET_WM_ICON", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
    "WM_LOCALE_NAME"};
Atom atoms[kAtomCount] = {};

constexpr char kTitle[] = "Seeker";
// The desktop entry's id (seeker.desktop), which desktops match the class to.
constexpr char kInstance[] = "seeker";
constexpr char kClass[] = "seeker";
// The icon's size on the window: the taskbar's and the switcher's.
constexpr int kIconSize = 64;

// Xlib calls this when the connection breaks; its default prints several
// lines and exits through the exit handlers. Here one line, none of those.
int lost_display(Display*) { native_backend::display_lost(); }

// Xlib's default for a protocol error prints a report of several lines and
// ends the process. A refused request is noted (the shared-memory attach
// asks after its own) and otherwise let go: the window works on without it.
int refused(Display*, XErrorEvent* error)
{
    refused_request = error->serial;
    return 0;
}

// Beyond any desktop there is (16 is 1536 dpi, a 10240x7680 window): a
// mistyped Xft.dpi must not ask for images of gigabytes.
constexpr int kMaxScale = 16;

// The desktop's scale, as X11 desktops give it to their programs: Xft.dpi in
// the resources the server holds for every client (the root window's
// RESOURCE_MANAGER, which `xrdb -merge` sets and Xlib read when the
// connection opened: no request here). 96 dpi is 1. The nearest whole
// number to dpi / 96, halves going up (144 dpi is 2, 143 is 1): blocks of
// whole pixels, and never smaller than the desktop's 100 %. No Xft.dpi, or
// one that is no number, is 1.
int desktop_scale(Display* d)
{
    const char* resources = XResourceManagerString(d);
    if (resources == nullptr) {
        return 1;
    }
    XrmInitialize();
    const XrmDatabase database = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) != False && value.addr != nullptr) {
        char* end = nullptr;
        dpi = std::strtod(value.addr, &end);
        if (end == value.addr || !std::isfinite(dpi)) {
            dpi = 0;
        }
    }
    XrmDestroyDatabase(database);
    const double whole = std::floor(dpi / 96.0 + 0.5);  // halves up
    return whole < 1 ? 1 : whole > kMaxScale ? kMaxScale : static_cast<int>(whole);
}

// A TrueColor visual at the screen's depth: the push makes its pixels from
// the channel masks. The screen's own visual when it is one.
bool true_colour_visual(XVisualInfo& chosen)
{
    const int screen = DefaultScreen(the_display);
    Visual* own = DefaultVisual(the_display, screen);
    if (own->c_class == TrueColor) {
        chosen.visual = own;
        chosen.depth = DefaultDepth(the_display, screen);
        return true;
    }
    return XMatchVisualInfo(the_display, screen, DefaultDepth(the_display, screen), TrueColor, &chosen) != 0 ||
           XMatchVisualInfo(the_display, screen, 24, TrueColor, &chosen) != 0;
}

void set_text_property(Atom property, const char* text)
{
    XChangeProperty(the_display, the_window, property, atoms[kUtf8String], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text),
                    static_cast<int>(std::char_traits<char>::length(text)));
}

// The program's icon for the taskbar and the switcher: width, height, then
// ARGB pixels, each in a long (format 32 on the client side).
void set_icon()
{
    const raster::Canvas icon = app_icon::draw(kIconSize);
    std::vector<long> property;
    property.reserve(2 + kIconSize * kIconSize);
    property.push_back(kIconSize);
    property.push_back(kIconSize);
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const raster::Rgb c = raster::kPalette[icon.at(x, y)];
            property.push_back(static_cast<long>(0xFF000000u | static_cast<std::uint32_t>(c.r) << 16 |
                                                 static_cast<std::uint32_t>(c.g) << 8 | c.b));
        }
    }
    XChangeProperty(the_display, the_window, atoms[kNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(property.data()), static_cast<int>(property.size()));
}

// Title, class, size hints, host, pid, protocols and icon: what a window
// manager and a desktop read before the window is mapped.
void set_properties()
{
    XTextProperty name{};
    char title[sizeof kTitle];
    std::char_traits<char>::copy(title, kTitle, sizeof kTitle);
    char* list[] = {title};
    XStringListToTextProperty(list, 1, &name);

    // Not resizable: the least and the greatest size are both the canvas at
    // the scale (640x480 at 1). The position is the user's (the top-left
    // corner), so a window manager keeps it.
    XSizeHints* size = XAllocSizeHints();
    size->flags = USPosition | PMinSize | PMaxSize;
    size->x = 0;
    size->y = 0;
    size->min_width = size->max_width = the_scale.device_width();
    size->min_height = size->max_height = the_scale.device_height();

    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;

    XClassHint* class_hint = XAllocClassHint();
    char instance[sizeof kInstance];
    char class_name[sizeof kClass];
    std::char_traits<char>::copy(instance, kInstance, sizeof kInstance);
    std::char_traits<char>::copy(class_name, kClass, sizeof kClass);
    class_hint->res_name = instance;
    class_hint->res_class = class_name;

    // WM_NAME, WM_ICON_NAME, WM_NORMAL_HINTS, WM_HINTS, WM_CLASS, and the
    // host's name in WM_CLIENT_MACHINE (which _NET_WM_PID is only valid with).
    XSetWMProperties(the_display, the_window, &name, &name, nullptr, 0, size, hints, class_hint);
    XFree(size);
    XFree(hints);
    XFree(class_hint);
    XFree(name.value);

    set_text_property(atoms[kNetWmName], kTitle);
    set_text_property(atoms[kNetWmIconName], kTitle);
    const long pid = getpid();
    XChangeProperty(the_display, the_window, atoms[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XChangeProperty(the_display, the_window, atoms[kNetWmWindowType], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms[kNetWmWindowTypeNormal]), 1);
    Atom protocols[] = {atoms[kWmDeleteWindow], atoms[kNetWmPing]};
    XSetWMProtocols(the_display, the_window, protocols, 2);
    set_icon();
}

// A window manager's message: a close request ends the program, a ping is answered.
void handle_protocol(XClientMessageEvent& message)
{
    if (message.window != the_window || message.message_type != atoms[kWmProtocols]) {
        return;
    }
    const auto protocol = static_cast<Atom>(message.data.l[0]);
    if (protocol == atoms[kWmDeleteWindow]) {
        std::exit(0);
    }
    if (protocol == atoms[kNetWmPing]) {
        // Back to the root window, where the window manager listens.
        const Window root = DefaultRootWindow(the_display);
        XEvent reply{};
        reply.xclient = message;
        reply.xclient.window = root;
        XSendEvent(the_display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
    }
}

void handle(XEvent& event)
{
    if (keys_take_event(event) || push_take_event(event)) {
        return;
    }
    switch (event.type) {
    case Expose:
        // The server paints no background (None): the window's whole
        // picture comes back from the last frame shown.
        push_window_lost(event.xexpose.serial);
        break;
    case ClientMessage:
        handle_protocol(event.xclient);
        break;
    default:
        break;
    }
}

// Handles what has come in, sends what that asked for (a repaint, a ping's
// answer), and goes on until nothing more has come in since the last send.
// Events that Xlib read off the socket earlier (by a round trip of the key
// poll, say) are in its queue already: the socket would not wake for them.
void settle()
{
    for (;;) {
        push_repaint();
        XFlush(the_display);
        if (XEventsQueued(the_display, QueuedAfterReading) == 0) {
            return;
        }
        read_events();
    }
}

Opened open(std::string& why)
{
    // Installed before the connection exists: Xlib's defaults would print
    // their reports and end the process through the exit handlers.
    XSetIOErrorHandler(lost_display);
    XSetErrorHandler(refused);
    the_display = XOpenDisplay(nullptr);  // DISPLAY; null where it is unset or no server answers
    if (the_display == nullptr) {
        return Opened::unreachable;
    }
    XVisualInfo visual{};
    if (!true_colour_visual(visual)) {
        why = "the X server at DISPLAY=" + std::string(DisplayString(the_display)) +
              " offers no TrueColor visual to show the frames in";
        XCloseDisplay(the_display);
        the_display = nullptr;
        return Opened::refused;
    }
    XInternAtoms(the_display, const_cast<char**>(atom_names), kAtomCount, False, atoms);
    the_scale = bgi::PixelScale::whole(desktop_scale(the_display));

    const Window root = DefaultRootWindow(the_display);
    XSetWindowAttributes attributes{};
    // No background: an exposed window keeps what was there until the
    // repaint, which restores every pixel, so the server never flashes it black.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.colormap = XCreateColormap(the_display, root, visual.visual, AllocNone);
    attributes.event_mask = ExposureMask;
    the_window = XCreateWindow(the_display, root, 0, 0, static_cast<unsigned>(the_scale.device_width()),
                               static_cast<unsigned>(the_scale.device_height()), 0, visual.depth, InputOutput,
                               visual.visual, CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    set_properties();
    const long key_events = keys_start();
    if (key_events != 0) {
        XSelectInput(the_display, the_window, ExposureMask | key_events);
    }
    if (!push_start(visual.visual, visual.depth)) {
        why = "the X server at DISPLAY=" + std::string(DisplayString(the_display)) +
              " takes no image in the window's pixel format";
        XCloseDisplay(the_display);
        the_display = nullptr;
        return Opened::refused;
    }
    XMapWindow(the_display, the_window);
    XFlush(the_display);
    return Opened::opened;
}

void show(const raster::Canvas& canvas, raster::Rect changed)
{
    push_show(canvas, changed);
    XFlush(the_display);
}

void wait_until(Clock::time_point deadline)
{
    const int socket = ConnectionNumber(the_display);
    for (;;) {
        settle();
        switch (bgi::wait_readable_until(socket, deadline)) {
        case bgi::Woken::deadline:
            return;
        case bgi::Woken::readable:
            break;
        case bgi::Woken::not_a_socket:
            // Never happens to a live connection; the frame keeps its wait.
            std::this_thread::sleep_until(deadline);
            return;
        }
    }
}

}  // namespace

Display* display() { return the_display; }

Window window() { return the_window; }

const bgi::PixelScale& pixel_scale() { return the_scale; }

unsigned long last_refused_request() { return refused_request; }

void read_events()
{
    // QueuedAfterReading reads what the socket holds, never waiting for more.
    while (XEventsQueued(the_display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(the_display, &event);
        handle(event);
    }
}

void wait_for_event()
{
    XEvent event;
    XNextEvent(the_display, &event);  // flushes first, then blocks
    handle(event);
    read_events();
}

const native_backend::WindowSystem& window_system()
{
    static const native_backend::WindowSystem system{open, show, wait_until, keys_escape_down, keys_take_escape_press};
    return system;
}

}  // namespace x11_backend
