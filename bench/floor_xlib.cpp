// Benchmark floor: the least an X11 program can do to show the seeker's scene (bare Xlib and MIT-SHM), to measure the seeker against.
//
// Not part of the product. One connection, one 640x480 window at the top-left,
// one shared-memory image of the whole window. The first frame is pushed
// whole; after that each frame pushes two 42x42 rectangles, the circle's
// bounding box where it was and where it is (plus the target pixel when the
// target moves), then sleeps on the connection to a deadline 20 ms after the
// frame began, as the seeker's delay does. It draws the seeker's geometry
// (scene.h) in pixels of its own. Escape or a close request ends it; an expose pushes
// the whole window again.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

#include "scene.h"

namespace floor_xlib {

using scene::kHeight;
using scene::kWidth;
constexpr int kBox = 42;  // the circle's bounding box (41) and the pixel it may move
constexpr std::uint32_t kWhite = 0xFFFFFF;

struct Floor {
    Display* display = nullptr;
    Window id = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    Atom delete_window = 0;
    int completion_type = 0;
    bool push_pending = false;  // the server may still read the image: do not draw into it
};

std::uint32_t* pixels(const Floor& w) { return reinterpret_cast<std::uint32_t*>(w.image->data); }

void fill(Floor& w, int x0, int y0, int width, int height, std::uint32_t colour)
{
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) {
                pixels(w)[y * kWidth + x] = colour;
            }
        }
    }
}

// One rectangle of the image to the window. The server reads requests in
// order, so only a frame's last push asks to be told when it has been read:
// one completion event, one wake-up, a frame.
void push(Floor& w, int x, int y, int width, int height, bool last)
{
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    width = x + width > kWidth ? kWidth - x : width;
    height = y + height > kHeight ? kHeight - y : height;
    if (width > 0 && height > 0) {
        XShmPutImage(w.display, w.id, w.gc, w.image, x, y, x, y, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), last ? True : False);
        w.push_pending = w.push_pending || last;
    }
}

// What came in: a completed push, an expose, Escape or a close request.
void handle_events(Floor& w)
{
    while (XPending(w.display) > 0) {
        XEvent event;
        XNextEvent(w.display, &event);
        if (event.type == w.completion_type) {
            w.push_pending = false;
        } else if (event.type == Expose && event.xexpose.count == 0) {
            push(w, 0, 0, kWidth, kHeight, true);
        } else if (event.type == KeyPress &&
                   XkbKeycodeToKeysym(w.display, static_cast<KeyCode>(event.xkey.keycode), 0, 0) == XK_Escape) {
            std::exit(0);
        } else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == w.delete_window) {
            std::exit(0);
        }
    }
    XFlush(w.display);
}

long long now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Sleeps on the connection until `deadline`, handling whatever comes in
// meanwhile; with `deadline` -1, until the server has read the last push.
// (Xlib may hold its completion already: the socket would not wake for it.)
void wait_until(Floor& w, long long deadline)
{
    for (;;) {
        handle_events(w);
        const long long left = deadline < 0 ? (w.push_pending ? 1000000000LL : 0) : deadline - now_ns();
        if (left <= 0) {
            return;
        }
        pollfd watched{ConnectionNumber(w.display), POLLIN, 0};
        const timespec timeout{static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
        if (ppoll(&watched, 1, &timeout, nullptr) < 0 && errno != EINTR) {
            std::exit(1);
        }
    }
}

void fail(const char* why)
{
    std::fprintf(stderr, "floor_xlib: %s\n", why);
    std::exit(1);
}

// The window, mapped, and its shared-memory image, attached.
Floor open_window()
{
    Floor w;
    w.display = XOpenDisplay(nullptr);
    if (w.display == nullptr || XShmQueryExtension(w.display) == False) {
        fail("no X server with MIT-SHM at DISPLAY");
    }
    const int screen = DefaultScreen(w.display);
    w.id = XCreateSimpleWindow(w.display, RootWindow(w.display, screen), 0, 0, kWidth, kHeight, 0, 0,
                               BlackPixel(w.display, screen));
    XStoreName(w.display, w.id, "Seeker floor");
    w.delete_window = XInternAtom(w.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(w.display, w.id, &w.delete_window, 1);
    XSelectInput(w.display, w.id, ExposureMask | KeyPressMask);
    w.gc = XCreateGC(w.display, w.id, 0, nullptr);
    w.completion_type = XShmGetEventBase(w.display) + ShmCompletion;
    w.image = XShmCreateImage(w.display, DefaultVisual(w.display, screen),
                              static_cast<unsigned>(DefaultDepth(w.display, screen)), ZPixmap, nullptr, &w.shm, kWidth,
                              kHeight);
    if (w.image == nullptr || w.image->bits_per_pixel != 32 || w.image->bytes_per_line != kWidth * 4) {
        fail("the screen is not 32 bits per pixel");
    }
    w.shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(w.image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    w.shm.shmaddr = w.image->data = static_cast<char*>(shmat(w.shm.shmid, nullptr, 0));
    w.shm.readOnly = True;
    XShmAttach(w.display, &w.shm);
    XSync(w.display, False);
    shmctl(w.shm.shmid, IPC_RMID, nullptr);  // freed when both sides let go, however the program ends
    XMapWindow(w.display, w.id);
    return w;
}

// One frame: the circle's old box cleared, the scene drawn, the changed rectangles pushed.
void draw_frame(Floor& w, scene::Loop& loop, bool first, int drawn_x, int drawn_y)
{
    fill(w, drawn_x - 20, drawn_y - 20, kBox, kBox, 0);
    const int old_x = loop.target_x;
    const int old_y = loop.target_y;
    const bool target_moved = loop.aim();
    if (target_moved) {
        fill(w, old_x, old_y, 1, 1, 0);
    }
    scene::draw(loop, pixels(w), kWidth, kWhite);
    if (first) {
        push(w, 0, 0, kWidth, kHeight, true);
        return;
    }
    if (target_moved) {
        push(w, loop.target_x, loop.target_y, 1, 1, false);  // the old one is inside the new box: it was reached
    }
    push(w, drawn_x - 20, drawn_y - 20, kBox, kBox, false);
    push(w, loop.x - 20, loop.y - 20, kBox, kBox, true);
}

}  // namespace floor_xlib

int main()
{
    using namespace floor_xlib;
    Floor w = open_window();
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // wake up at the deadline, as the seeker does
    scene::Loop loop;
    int drawn_x = loop.x;  // where the last frame drew the circle
    int drawn_y = loop.y;
    for (bool first = true;; first = false) {
        const long long deadline = now_ns() + 20000000LL;
        wait_until(w, -1);  // rare: the server has not read the last frame yet
        draw_frame(w, loop, first, drawn_x, drawn_y);
        XFlush(w.display);
        drawn_x = loop.x;
        drawn_y = loop.y;
        loop.step();
        wait_until(w, deadline);
    }
}
