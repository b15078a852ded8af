// Test support: Xvfb lifecycle and the X11/XTEST calls a user's desktop would make.
#include "xserver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

namespace seeker_test {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

bool title_is(Display* d, Window w, const std::string& title)
{
    XTextProperty prop;
    if (XGetWMName(d, w, &prop) == 0 || prop.value == nullptr) {
        return false;
    }
    const bool same = std::string(reinterpret_cast<char*>(prop.value), prop.nitems) == title;
    XFree(prop.value);
    return same;
}

Window find_titled(Display* d, Window w, const std::string& title, int depth)
{
    if (title_is(d, w, title)) {
        return w;
    }
    if (depth == 0) {
        return 0;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < n && found == 0; ++i) {
        found = find_titled(d, children[i], title, depth - 1);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// One channel of a pixel: where its mask sits, and how many bits it has.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long m) : mask(m)
    {
        while (m != 0 && (m & 1) == 0) {
            m >>= 1;
            ++shift;
        }
        while ((m & 1) != 0) {
            m >>= 1;
            ++bits;
        }
    }
    // The channel's value widened (or narrowed) to 8 bits by repeating its
    // bits: 5-bit 31 gives 255, 5-bit 0 gives 0.
    std::uint8_t to_8_bits(unsigned long pixel) const
    {
        const unsigned long v = (pixel & mask) >> shift;
        if (bits == 0) {
            return 0;
        }
        if (bits >= 8) {
            return static_cast<std::uint8_t>(v >> (bits - 8));
        }
        unsigned long out = 0;
        int filled = 0;
        while (filled < 8) {
            out = (out << bits) | v;
            filled += bits;
        }
        return static_cast<std::uint8_t>(out >> (filled - 8));
    }
};

KeyCode keycode(Display* d, const std::string& name)
{
    const KeySym sym = XStringToKeysym(name.c_str());
    return XKeysymToKeycode(d, sym);
}

}  // namespace

XServer::XServer(int width, int height, int depth, const std::vector<std::string>& options,
                 const std::vector<std::string>& launcher)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const std::string fd_text = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        setpgid(0, 0);
        std::vector<const char*> argv;
        for (const std::string& word : launcher) {
            argv.push_back(word.c_str());
        }
        for (const char* word : {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                                 "tcp", "-noreset", "-terminate"}) {
            argv.push_back(word);
        }
        for (const std::string& option : options) {
            argv.push_back(option.c_str());
        }
        argv.push_back(nullptr);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        return;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ != nullptr) {
        XSetErrorHandler(ignore_x_errors);
    }
}

long foreign_pixels(const Screenshot& shot)
{
    long n = 0;
    for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        const bool black = shot.rgb[i] == 0 && shot.rgb[i + 1] == 0 && shot.rgb[i + 2] == 0;
        const bool white = shot.rgb[i] == 255 && shot.rgb[i + 1] == 255 && shot.rgb[i + 2] == 255;
        n += black || white ? 0 : 1;
    }
    return n;
}

bool all_black(const Screenshot& shot)
{
    for (const std::uint8_t v : shot.rgb) {
        if (v != 0) {
            return false;
        }
    }
    return true;
}

EnvChanges XServer::environment() const
{
    return {{"DISPLAY", name_}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}};
}

XServer::~XServer()
{
    kill_server();  // closes our connection first
}

void XServer::close_connection()
{
    if (display_ != nullptr) {
        XCloseDisplay(dpy(display_));
        display_ = nullptr;
    }
}

void XServer::kill_server()
{
    // Our own connection goes first: Xlib would end this process at its next
    // use of a connection whose server is gone.
    close_connection();
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

unsigned long XServer::wait_for_window(const std::string& title, std::chrono::milliseconds timeout)
{
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    Display* d = dpy(display_);
    while (d != nullptr) {
        const Window w = find_titled(d, DefaultRootWindow(d), title, 3);
        if (w != 0) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable) {
                return w;
            }
        }
        if (std::chrono::steady_clock::now() > give_up) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

Screenshot XServer::first_frame(std::chrono::milliseconds timeout)
{
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    Screenshot shot = grab(0, 0, 640, 480);
    while (all_black(shot) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shot = grab(0, 0, 640, 480);
    }
    return shot;
}

Screenshot XServer::frame_after(const Screenshot& earlier, std::chrono::milliseconds timeout)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    Screenshot shot = grab(0, 0, 640, 480);
    while (shot.rgb == earlier.rgb && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shot = grab(0, 0, 640, 480);
    }
    return shot;
}

WindowGeometry XServer::geometry(unsigned long window)
{
    WindowGeometry g;
    Display* d = dpy(display_);
    XWindowAttributes a;
    if (XGetWindowAttributes(d, window, &a) == 0) {
        return g;
    }
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    return g;
}

std::vector<std::uint32_t> XServer::icon_property(unsigned long window)
{
    Display* d = dpy(display_);
    const Atom name = XInternAtom(d, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<std::uint32_t> values;
    if (XGetWindowProperty(d, window, name, 0, 1L << 22, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
            Success &&
        data != nullptr) {
        if (format == 32) {
            // Xlib hands 32-bit items over as longs, sign-extended where long is wider.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                values.push_back(static_cast<std::uint32_t>(items[i] & 0xFFFFFFFFul));
            }
        }
        XFree(data);
    }
    return values;
}

Screenshot XServer::grab(int x, int y, int width, int height)
{
    Screenshot s;
    Display* d = dpy(display_);
    const unsigned long serial = NextRequest(d);
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    take_updates(serial);
    if (image == nullptr) {
        return s;
    }
    s.width = width;
    s.height = height;
    s.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    const Visual* visual = DefaultVisual(d, DefaultScreen(d));
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
        // An indexed screen (PseudoColor, StaticColor, GrayScale, StaticGray)
        // shows each pixel as the installed colormap, the default, says:
        // every distinct pixel looked up once.
        std::map<unsigned long, XColor> colours;
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                colours.emplace(XGetPixel(image, col, row), XColor{});
            }
        }
        std::vector<XColor> asked;
        for (const auto& [pixel, colour] : colours) {
            XColor c{};
            c.pixel = pixel;
            asked.push_back(c);
        }
        XQueryColors(d, DefaultColormap(d, DefaultScreen(d)), asked.data(), static_cast<int>(asked.size()));
        for (const XColor& c : asked) {
            colours[c.pixel] = c;
        }
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                const XColor& c = colours[XGetPixel(image, col, row)];
                s.rgb.push_back(static_cast<std::uint8_t>(c.red >> 8));
                s.rgb.push_back(static_cast<std::uint8_t>(c.green >> 8));
                s.rgb.push_back(static_cast<std::uint8_t>(c.blue >> 8));
            }
        }
        XDestroyImage(image);
        return s;
    }
    // XGetPixel undoes the image's byte order; the masks say where each channel lies.
    const Channel red(image->red_mask);
    const Channel green(image->green_mask);
    const Channel blue(image->blue_mask);
    // The 8-bit values hold the top 8 of a deeper channel's bits (30-bit screens' 10).
    s.bits[0] = std::min(red.bits, 8);
    s.bits[1] = std::min(green.bits, 8);
    s.bits[2] = std::min(blue.bits, 8);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            s.rgb.push_back(red.to_8_bits(p));
            s.rgb.push_back(green.to_8_bits(p));
            s.rgb.push_back(blue.to_8_bits(p));
        }
    }
    XDestroyImage(image);
    return s;
}

bool XServer::count_updates(unsigned long window)
{
    Display* d = dpy(display_);
    int event_base = 0;
    int error_base = 0;
    int major = 1;
    int minor = 1;
    if (d == nullptr || !XDamageQueryExtension(d, &event_base, &error_base) ||
        XDamageQueryVersion(d, &major, &minor) == 0) {
        return false;
    }
    // Raw rectangles: a report for every drawing request, however many came
    // before it, rather than one until the damage is cleared.
    XDamageCreate(d, window, XDamageReportRawRectangles);
    XSync(d, False);
    damage_event_ = event_base + XDamageNotify;
    updates_ = 0;
    later_updates_.clear();
    return true;
}

long XServer::check_updates()
{
    Display* d = dpy(display_);
    const unsigned long serial = NextRequest(d);
    XSync(d, False);
    take_updates(serial);
    return updates_;
}

void XServer::take_updates(unsigned long serial)
{
    if (damage_event_ < 0) {
        return;
    }
    // The server handles one request at a time, and stamps each event with
    // the number of the last request it read from this connection. A report
    // stamped below `serial` came from a drawing request it handled before
    // that request (a grab's picture shows that drawing); the rest count
    // next time. A drawing request whose area has several rectangles is
    // reported once per rectangle, all but the last marked `more`.
    Display* d = dpy(display_);
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == damage_event_) {
            const auto& notice = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (!notice.more) {
                later_updates_.push_back(notice.serial);
            }
        }
    }
    std::vector<unsigned long> after;
    for (const unsigned long stamp : later_updates_) {
        if (stamp < serial) {
            ++updates_;
        } else {
            after.push_back(stamp);
        }
    }
    later_updates_.swap(after);
}

bool XServer::has_key(const std::string& keysym_name)
{
    return display_ != nullptr && keycode(dpy(display_), keysym_name) != 0;
}

void XServer::key_down(const std::string& keysym_name)
{
    Display* d = dpy(display_);
    XTestFakeKeyEvent(d, keycode(d, keysym_name), True, CurrentTime);
    XSync(d, False);
}

void XServer::key_up(const std::string& keysym_name)
{
    Display* d = dpy(display_);
    XTestFakeKeyEvent(d, keycode(d, keysym_name), False, CurrentTime);
    XSync(d, False);
}

void XServer::tap(const std::string& keysym_name)
{
    key_down(keysym_name);
    key_up(keysym_name);
}

void XServer::tap_atomically(const std::string& keysym_name)
{
    Display* d = dpy(display_);
    const KeyCode key = keycode(d, keysym_name);
    // The server handles an XTEST event within its request, and reads only
    // this connection from the grab to the ungrab: the press and the release
    // are both handled, the key up again, before any other client's next
    // request.
    XGrabServer(d);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    XUngrabServer(d);
    XSync(d, False);
}

void XServer::focus(unsigned long window)
{
    Display* d = dpy(display_);
    XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
}

void XServer::request_close(unsigned long window)
{
    Display* d = dpy(display_);
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XSync(d, False);
}

}  // namespace seeker_test
