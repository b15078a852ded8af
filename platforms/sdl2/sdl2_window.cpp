// SDL2 window backend: shows the canvas in a 640x480 window surface and owns the event loop inside delay().
#include "sdl2_window.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bgi_canvas.h"
#include "graphics.h"

namespace sdl2_backend {

bool escape_pressed = false;

namespace {

SDL_Window* the_window = nullptr;
std::array<std::uint32_t, raster::kPaletteSize> surface_colour{};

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
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) {
        return;
    }
    using IOErrorHandler = int (*)(void*);
    using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
    auto set_handler = reinterpret_cast<SetIOErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (set_handler != nullptr) {
        set_handler(lost_display);
    }
    dlclose(xlib);  // SDL still holds it
}

// Copies one rectangle of the canvas to the window and shows it.
void present(raster::Rect r)
{
    if (r.empty()) {
        return;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(the_window);
    if (surface == nullptr) {
        return;
    }
    const raster::Canvas& canvas = bgi::canvas();
    r.x1 = SDL_min(r.x1, SDL_min(surface->w, canvas.width()));
    r.y1 = SDL_min(r.y1, SDL_min(surface->h, canvas.height()));
    if (r.empty()) {
        return;
    }
    const int bpp = surface->format->BytesPerPixel;
    if (SDL_MUSTLOCK(surface)) {
        SDL_LockSurface(surface);
    }
    for (int y = r.y0; y < r.y1; ++y) {
        const std::uint8_t* src = &canvas.pixels()[static_cast<std::size_t>(y) * canvas.width() + r.x0];
        auto* row = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        if (bpp == 4) {
            auto* dst = reinterpret_cast<std::uint32_t*>(row) + r.x0;
            for (int x = r.x0; x < r.x1; ++x) {
                *dst++ = surface_colour[*src++];
            }
        } else {
            std::uint8_t* dst = row + static_cast<std::ptrdiff_t>(r.x0) * bpp;
            for (int x = r.x0; x < r.x1; ++x) {
                const std::uint32_t v = surface_colour[*src++];
                std::memcpy(dst, &v, static_cast<std::size_t>(bpp));  // little-endian hosts
                dst += bpp;
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    const SDL_Rect rect{r.x0, r.y0, r.width(), r.height()};
    SDL_UpdateWindowSurfaceRects(the_window, &rect, 1);
}

void present_all()
{
    present(raster::Rect{0, 0, raster::kScreenWidth, raster::kScreenHeight});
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

}  // namespace

SDL_Window* window() { return the_window; }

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
        cannot_open("no display is available");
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

    // Wait for window events until about a millisecond before the deadline
    // (SDL's wait counts whole milliseconds), then sleep the rest to the
    // nanosecond on the monotonic clock.
    SDL_Event event;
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
