// Benchmark floor: the least an X11 program can do to show the seeker's scene (bare Xlib and MIT-SHM), to measure the seeker against.
//
// Not part of the product. One connection, one 640x480 window at the top-left,
// one shared-memory image of the whole window. The first frame is pushed
// whole; after that each frame pushes two 42x42 rectangles, the circle's
// bounding box where it was and where it is (plus the target pixel when the
// target moves), then sleeps on the connection to a deadline 20 ms after the
// frame began, as the seeker's delay does. It draws the seeker's geometry
// (same generator, same arithmetic) so the harness can tell its frames
// apart, but in its own pixels, like the SDL2 peer. Escape or a close
// request ends it; an expose pushes the whole window again.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

namespace floor_xlib {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kBox = 42;  // the circle's bounding box (41) and the pixel it may move
constexpr std::uint32_t kWhite = 0xFFFFFF;

Display* display = nullptr;
Window window = 0;
GC gc = nullptr;
XImage* image = nullptr;
XShmSegmentInfo shm{};
int completion_type = 0;
bool push_pending = false;  // the server may still read the image: do not draw into it

void put(int x, int y, std::uint32_t colour)
{
    if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) {
        reinterpret_cast<std::uint32_t*>(image->data + static_cast<long>(y) * image->bytes_per_line)[x] = colour;
    }
}

void fill(int x0, int y0, int w, int h, std::uint32_t colour)
{
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            put(x, y, colour);
        }
    }
}

// The outline of a circle by the midpoint rule, as eight mirrored octants.
void circle(int cx, int cy, int r)
{
    int x = r;
    int y = 0;
    int err = 1 - r;
    while (x >= y) {
        put(cx + x, cy + y, kWhite), put(cx + y, cy + x, kWhite), put(cx - y, cy + x, kWhite);
        put(cx - x, cy + y, kWhite), put(cx - x, cy - y, kWhite), put(cx - y, cy - x, kWhite);
        put(cx + y, cy - x, kWhite), put(cx + x, cy - y, kWhite);
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

void line(int x0, int y0, int x1, int y1)
{
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        put(x0, y0, kWhite);
        if (x0 == x1 && y0 == y1) {
            return;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// One rectangle of the image to the window. The server reads requests in
// order, so only a frame's last push asks to be told when it has been read:
// one completion event, one wake-up, a frame.
void push(int x, int y, int w, int h, bool last)
{
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    w = x + w > kWidth ? kWidth - x : w;
    h = y + h > kHeight ? kHeight - y : h;
    if (w > 0 && h > 0) {
        XShmPutImage(display, window, gc, image, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                     last ? True : False);
        push_pending = push_pending || last;
    }
}

// What came in: a completed push, an expose, Escape or a close request.
void handle_events(Atom delete_window)
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == completion_type) {
            push_pending = false;
        } else if (event.type == Expose && event.xexpose.count == 0) {
            push(0, 0, kWidth, kHeight, true);
        } else if (event.type == KeyPress &&
                   XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.xkey.keycode), 0, 0) == XK_Escape) {
            std::exit(0);
        } else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == delete_window) {
            std::exit(0);
        }
    }
    XFlush(display);
}

timespec now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

long long ns_of(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// Sleeps on the connection until `deadline`, handling whatever comes in meanwhile.
void wait_until(long long deadline, Atom delete_window)
{
    for (;;) {
        handle_events(delete_window);
        const long long left = deadline - ns_of(now());
        if (left <= 0) {
            return;
        }
        pollfd watched{ConnectionNumber(display), POLLIN, 0};
        const timespec timeout{static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
        if (ppoll(&watched, 1, &timeout, nullptr) < 0 && errno != EINTR) {
            std::exit(1);
        }
    }
}

// The C runtime's classic rand(), never seeded: the same targets as the seeker.
unsigned int rand_state = 1;

int crt_rand()
{
    rand_state = rand_state * 214013u + 2531011u;
    return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

}  // namespace floor_xlib

int main()
{
    using namespace floor_xlib;
    display = XOpenDisplay(nullptr);
    if (display == nullptr || XShmQueryExtension(display) == False) {
        std::fprintf(stderr, "floor_xlib: no X server with MIT-SHM at DISPLAY\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0,
                                 BlackPixel(display, screen));
    XStoreName(display, window, "Seeker floor");
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &delete_window, 1);
    XSelectInput(display, window, ExposureMask | KeyPressMask);
    gc = XCreateGC(display, window, 0, nullptr);
    completion_type = XShmGetEventBase(display) + ShmCompletion;

    image =
        XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                        ZPixmap, nullptr, &shm, kWidth, kHeight);
    if (image == nullptr || image->bits_per_pixel != 32) {
        std::fprintf(stderr, "floor_xlib: the screen is not 32 bits per pixel\n");
        return 1;
    }
    shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = True;
    XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);  // freed when both sides let go, however the program ends
    XMapWindow(display, window);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // wake up at the deadline, as the seeker does

    // The seeker's loop, its arithmetic copied: the same geometry frame by frame.
    constexpr int kScreenW = 600;
    constexpr int kScreenH = 400;
    int x = kScreenW / 2;
    int y = kScreenH / 2;
    int angle = 0;
    bool new_target = true;
    int target_x = 0;
    int target_y = 0;
    int drawn_x = x;  // where the last frame drew the circle
    int drawn_y = y;
    bool first = true;
    for (;;) {
        const long long deadline = ns_of(now()) + 20000000LL;
        // Rare: the server has not read the last frame yet; wait for it. (Xlib
        // may hold its completion already: the socket would not wake for it.)
        if (push_pending) {
            handle_events(delete_window);
        }
        while (push_pending) {
            pollfd watched{ConnectionNumber(display), POLLIN, 0};
            poll(&watched, 1, -1);
            handle_events(delete_window);
        }
        fill(drawn_x - 20, drawn_y - 20, kBox, kBox, 0);
        const bool target_moved = new_target;
        if (new_target) {
            put(target_x, target_y, 0);
            target_x = (crt_rand() % (2 * kScreenW) + kScreenW) / 4;
            target_y = (crt_rand() % (2 * kScreenH) + kScreenH) / 4;
            new_target = false;
        }
        put(target_x, target_y, kWhite);
        circle(x, y, 20);
        line(x, y, static_cast<int>(x + 9.0 * std::cos(angle)), static_cast<int>(y + 9.0 * std::sin(angle)));
        if (first) {
            push(0, 0, kWidth, kHeight, true);
            first = false;
        } else {
            if (target_moved) {
                push(target_x, target_y, 1, 1, false);  // the old one is inside the new box: it was reached
            }
            push(drawn_x - 20, drawn_y - 20, kBox, kBox, false);
            push(x - 20, y - 20, kBox, kBox, true);
        }
        XFlush(display);
        drawn_x = x;
        drawn_y = y;

        const int moved_x = static_cast<int>(x + std::cos(angle));
        const int moved_y = static_cast<int>(y + std::sin(angle));
        x = moved_x;
        y = moved_y;
        if (std::abs(x - target_x) + std::abs(y - target_y) <= 9) {
            new_target = true;
        }
        const int target_angle = static_cast<int>(std::atan2(target_y - y, target_x - x));
        const unsigned int d = (static_cast<unsigned int>(angle) - static_cast<unsigned int>(target_angle)) & 0xFFFFFFu;
        angle = static_cast<int>((static_cast<unsigned int>(angle) + (d <= 127 ? 0xFFFFFFFFu : 1u)) & 0xFFFFFFu);
        wait_until(deadline, delete_window);
    }
}
