// SDL2 window backend: shows the canvas in a 640x480 window surface and owns the event loop inside delay().
#include "sdl2_window.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL_syswm.h>

#include "bgi_canvas.h"
#include "graphics.h"

namespace sdl2_backend {

bool escape_pressed = false;

namespace {

SDL_Window* the_window = nullptr;
std::array<std::uint32_t, raster::kPaletteSize> surface_colour{};

// The palette indices the window surface holds, so present() converts and
// pushes only what differs. Valid for `shown_surface` only: SDL may hand out a
// new surface, whose pixels are then unknown.
std::vector<std::uint8_t> shown_pixels;
const SDL_Surface* shown_surface = nullptr;

// The X connection's socket, watched by delay() while it waits; -1 when SDL
// is not on X11.
int x_connection = -1;

void no_log(void*, int, SDL_LogPriority, const char*) {}

// SDL_Init sets up D-Bus, and when no session bus is configured libdbus
// "autolaunches" one: it runs dbus-launch, which leaves a bus daemon behind
// after we exit (and where dbus-launch is missing, libdbus leaks the text of
// its failure). The window needs no session bus, so when libdbus would find
// none we tell it there is none; "disabled:" is an address it rejects at once,
// spawning nothing and connecting nowhere.
void no_session_bus_autolaunch()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        return;
    }
    // libdbus's own fallback before autolaunch: the user's bus socket.
    if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string bus = std::string(runtime_dir) + "/bus";
        struct stat st{};
        if (stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            return;
        }
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

[[noreturn]] void cannot_open(const char* why)
{
    std::fprintf(stderr, "seeker: the graphics window could not be opened: %s\n", why);
    SDL_Quit();
    std::exit(1);
}

// Xlib calls this when the connection to the X server breaks. Its default
// handler prints several lines and then calls exit(), whose SDL_Quit waits on
// the dead connection forever; here one line, and _exit skips every exit handler.
int lost_display(void*)
{
    static const char message[] = "seeker: lost the connection to the display\n";
    if (write(STDERR_FILENO, message, sizeof message - 1) < 0) {
        // Nothing more can be done about it.
    }
    _exit(1);
}

// Installs lost_display through the libX11 that SDL loaded (none under Wayland).
void handle_lost_display()
{
    using IOErrorHandler = int (*)(void*);
    using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
    auto set_handler = reinterpret_cast<SetIOErrorHandler>(xlib_function("XSetIOErrorHandler"));
    if (set_handler != nullptr) {
        set_handler(lost_display);
    }
}

// The first offset in [from, to) where rows a and b differ, or `to`.
int first_difference(const std::uint8_t* a, const std::uint8_t* b, int from, int to)
{
    if (from < to && std::memcmp(a + from, b + from, static_cast<std::size_t>(to - from)) == 0) {
        return to;  // most rows of the damage rectangle did not change
    }
    for (; from + 8 <= to; from += 8) {
        std::uint64_t u = 0;
        std::uint64_t v = 0;
        std::memcpy(&u, a + from, 8);
        std::memcpy(&v, b + from, 8);
        if (u != v) {
            break;
        }
    }
    while (from < to && a[from] == b[from]) {
        ++from;
    }
    return from;
}

// One past the last offset in [from, to) where rows a and b differ; `from` if none.
int end_of_difference(const std::uint8_t* a, const std::uint8_t* b, int from, int to)
{
    for (; to - 8 >= from; to -= 8) {
        std::uint64_t u = 0;
        std::uint64_t v = 0;
        std::memcpy(&u, a + to - 8, 8);
        std::memcpy(&v, b + to - 8, 8);
        if (u != v) {
            break;
        }
    }
    while (to > from && a[to - 1] == b[to - 1]) {
        --to;
    }
    return to;
}

// Shows the canvas inside rectangle r. Only the pixels that differ from what
// the window holds are converted, and only their bounding rectangle is pushed
// to the X server (the damage rectangle alone can span from the target pixel
// to the circle, most of it unchanged). `everything` pushes all of r, for a
// window whose contents were lost.
void present(raster::Rect r, bool everything = false)
{
    SDL_Surface* surface = SDL_GetWindowSurface(the_window);
    if (surface == nullptr) {
        return;
    }
    const raster::Canvas& canvas = bgi::canvas();
    const int width = canvas.width();
    if (surface != shown_surface || shown_pixels.size() != canvas.pixels().size()) {
        shown_pixels.assign(canvas.pixels().size(), 0);
        shown_surface = surface;
        r = raster::Rect{0, 0, width, canvas.height()};
        everything = true;
    }
    r.x0 = SDL_max(r.x0, 0);
    r.y0 = SDL_max(r.y0, 0);
    r.x1 = SDL_min(r.x1, SDL_min(surface->w, width));
    r.y1 = SDL_min(r.y1, SDL_min(surface->h, canvas.height()));
    if (r.empty()) {
        return;
    }
    const int bpp = surface->format->BytesPerPixel;
    if (SDL_MUSTLOCK(surface)) {
        SDL_LockSurface(surface);
    }
    raster::Rect changed;
    for (int y = r.y0; y < r.y1; ++y) {
        const std::uint8_t* src = &canvas.pixels()[static_cast<std::size_t>(y) * width];
        std::uint8_t* old = &shown_pixels[static_cast<std::size_t>(y) * width];
        int x0 = r.x0;
        int x1 = r.x1;
        if (!everything) {
            x0 = first_difference(src, old, x0, x1);
            if (x0 == x1) {
                continue;
            }
            x1 = end_of_difference(src, old, x0, x1);
        }
        std::memcpy(old + x0, src + x0, static_cast<std::size_t>(x1 - x0));
        changed = changed.empty() ? raster::Rect{x0, y, x1, y + 1}
                                  : raster::Rect{SDL_min(changed.x0, x0), changed.y0, SDL_max(changed.x1, x1), y + 1};
        auto* row = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        if (bpp == 4) {
            auto* dst = reinterpret_cast<std::uint32_t*>(row);
            for (int x = x0; x < x1; ++x) {
                dst[x] = surface_colour[src[x]];
            }
        } else {
            // The low bytes of the mapped colour are the pixel on little-endian hosts.
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t v = surface_colour[src[x]];
                std::memcpy(row + static_cast<std::ptrdiff_t>(x) * bpp, &v, static_cast<std::size_t>(bpp));
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    if (!changed.empty()) {
        const SDL_Rect rect{changed.x0, changed.y0, changed.width(), changed.height()};
        SDL_UpdateWindowSurfaceRects(the_window, &rect, 1);
    }
}

void present_all()
{
    present(raster::Rect{0, 0, raster::kScreenWidth, raster::kScreenHeight}, true);
}

void handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        std::exit(0);
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            std::exit(0);
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            present_all();
        }
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) {
            escape_pressed = true;
        }
        break;
    default:
        break;
    }
}

// Keeps what video drivers print while they probe (libwayland's complaints
// about XDG_RUNTIME_DIR, say) off our stderr; what went wrong comes back
// through SDL_GetError instead.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO))
    {
        const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd >= 0) {
            dup2(null_fd, STDERR_FILENO);
            close(null_fd);
        }
    }
    ~QuietStderr()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

timespec monotonic_now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

std::int64_t to_ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The socket of SDL's X connection; -1 when the window is not on X11.
int find_x_connection()
{
    using ConnectionNumber = int (*)(void*);
    auto connection_number = reinterpret_cast<ConnectionNumber>(xlib_function("XConnectionNumber"));
    void* display = x_display();
    return connection_number != nullptr && display != nullptr ? connection_number(display) : -1;
}

}  // namespace

SDL_Window* window() { return the_window; }

void* x_display()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (the_window == nullptr || SDL_GetWindowWMInfo(the_window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return info.info.x11.display;
}

void* xlib_function(const char* name)
{
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) {
        return nullptr;
    }
    void* function = dlsym(xlib, name);
    dlclose(xlib);  // SDL still holds it
    return function;
}

}  // namespace sdl2_backend

void initgraph(int* graphdriver, int* graphmode, const char*)
{
    using namespace sdl2_backend;
    SDL_LogSetOutputFunction(no_log, nullptr);
    // The window surface is a plain shared-memory image: no GL context, no Mesa.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGINT and SIGTERM keep their default action of ending the process at once.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    no_session_bus_autolaunch();
    int status = 0;
    {
        const QuietStderr quiet;
        status = SDL_Init(SDL_INIT_VIDEO);
    }
    if (status != 0) {
        cannot_open(SDL_GetError());
    }
    handle_lost_display();
    // With no display SDL may quietly choose a driver that shows nothing.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
        std::strcmp(driver, "evdev") == 0) {
        const char* display = std::getenv("DISPLAY");
        const std::string why = display == nullptr || *display == '\0'
                                    ? std::string("no display is available (DISPLAY is not set)")
                                    : "no display is available (SDL could only offer its \"" +
                                          std::string(driver != nullptr ? driver : "") +
                                          "\" video driver for DISPLAY=" + display + ")";
        cannot_open(why.c_str());
    }
    {
        const QuietStderr quiet;
        the_window = SDL_CreateWindow("Seeker", 0, 0, raster::kScreenWidth, raster::kScreenHeight, SDL_WINDOW_SHOWN);
    }
    if (the_window == nullptr) {
        cannot_open(SDL_GetError());
    }
    SDL_Surface* surface = SDL_GetWindowSurface(the_window);
    if (surface == nullptr) {
        cannot_open(SDL_GetError());
    }
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        const raster::Rgb c = raster::kPalette[static_cast<std::size_t>(i)];
        surface_colour[static_cast<std::size_t>(i)] = SDL_MapRGB(surface->format, c.r, c.g, c.b);
    }
    std::atexit(SDL_Quit);
    x_connection = find_x_connection();
    bgi::canvas().take_damage();
    present_all();  // black from the moment the window appears
    *graphdriver = VGA;
    *graphmode = 2;
}

void delay(int milliseconds)
{
    using namespace sdl2_backend;
    const std::int64_t deadline = to_ns(monotonic_now()) + static_cast<std::int64_t>(SDL_max(milliseconds, 0)) * 1000000;
    present(bgi::canvas().take_damage());

    // On X11: handle what is queued, then sleep until the deadline or until the
    // X connection has something to say. ppoll takes the time left to the
    // nanosecond, so a quiet frame costs one event pump and one wake-up. Events
    // already read off the socket (by the key poll's round trip, say) sit in
    // Xlib's queue, which SDL_PollEvent drains before the socket is watched.
    SDL_Event event;
    while (x_connection >= 0) {
        while (SDL_PollEvent(&event) != 0) {
            handle(event);
        }
        const std::int64_t left = deadline - to_ns(monotonic_now());
        if (left <= 0) {
            return;
        }
        pollfd x{x_connection, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        const int ready = ppoll(&x, 1, &timeout, nullptr);
        if (ready == 0) {
            return;  // the deadline, with nothing to handle
        }
        if (ready > 0 && (x.revents & POLLNVAL) != 0) {
            x_connection = -1;  // not a socket after all: SDL's own wait below
        }
    }

    // Elsewhere, wait for window events until about a millisecond before the deadline
    // (SDL's wait counts whole milliseconds), then sleep the rest to the
    // nanosecond on the monotonic clock.
    for (;;) {
        while (SDL_PollEvent(&event) != 0) {
            handle(event);
        }
        const std::int64_t left = deadline - to_ns(monotonic_now());
        if (left <= 0) {
            return;
        }
        const auto wait_ms = static_cast<int>(left / 1000000) - 1;
        if (wait_ms < 1) {
            break;
        }
        if (SDL_WaitEventTimeout(&event, wait_ms) != 0) {
            handle(event);
        }
    }
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadline / 1000000000);
    until.tv_nsec = static_cast<long>(deadline % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
