// The SDL2 window: initgraph opens it, and present_frame lets SDL convert the canvas's changed pixels into its surface (on Wayland, into our own buffers).
#include "sdl2_window.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <SDL.h>

#include "app_icon.h"
#include "bgi_canvas.h"
#include "changed_spans.h"
#include "graphics.h"
#include "process_quirks.h"
#include "sdl2_wayland.h"
#include "sdl2_wayland_frames.h"
#include "sdl2_x11.h"

namespace sdl2_backend {
namespace {

SDL_Window* the_window = nullptr;

// The palette indices the window surface holds, as an 8-bit surface with the
// 16-colour palette: SDL converts from it into whatever format and byte order
// the window surface has. present_frame copies only what differs from the
// canvas into it, and blits only that.
std::vector<std::uint8_t> shown_pixels;
SDL_Surface* shown = nullptr;

// What the window surface was when shown_pixels last matched it. SDL makes a
// new surface after a size change; its pixels are then unknown.
bool shown_valid = false;
int shown_width = 0;
int shown_height = 0;
Uint32 shown_format = SDL_PIXELFORMAT_UNKNOWN;

[[noreturn]] void cannot_open(const std::string& why)
{
    std::fprintf(stderr, "seeker: the graphics window could not be opened: %s\n", why.c_str());
    SDL_Quit();
    std::exit(1);
}

// What failed, followed by SDL's reason when it gave one.
std::string failed(const std::string& what)
{
    const char* error = SDL_GetError();
    return error != nullptr && *error != '\0' ? what + ": " + error : what;
}

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Why no window can be shown when SDL offers no video driver a user could see.
std::string no_display(const std::string& driver)
{
    const std::string chosen = variable("SDL_VIDEODRIVER");
    if (!chosen.empty()) {
        return "the video driver chosen through SDL_VIDEODRIVER (\"" + driver + "\") shows nothing";
    }
    const std::string x = variable("DISPLAY");
    const std::string wayland = variable("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) {
        return "no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    }
    std::string given;
    if (!x.empty()) {
        given = "DISPLAY=" + x;
    }
    if (!wayland.empty()) {
        given += (given.empty() ? "" : " or ") + std::string("WAYLAND_DISPLAY=") + wayland;
    }
    return "no display is available (nothing answers at " + given + ")";
}

// Starts SDL's video. With DISPLAY set and no driver named, X11 comes first,
// whatever order this SDL prefers (SDL 3 under sdl2-compat tries Wayland
// first): X11's global key state sees Escape whichever window has the focus.
// Should no X server answer, SDL chooses among the rest as usual, once the
// Wayland compositor it may choose is known to have a screen and a seat;
// `refusal` then says what it lacks.
bool start_video(std::string& refusal)
{
    const QuietStderr quiet;
    const std::string chosen = variable("SDL_VIDEODRIVER");
    if (chosen.empty() && !variable("DISPLAY").empty()) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "");  // empty: SDL's own order
    }
    if (chosen.empty() || chosen.find("wayland") != std::string::npos) {
        refusal = wayland_compositor_shortfall();
        if (!refusal.empty()) {
            return false;
        }
    }
    return SDL_Init(SDL_INIT_VIDEO) == 0;
}

bool shows_nothing(const char* driver)
{
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

// Converts changed row spans from the shown surface into the window
// surface. Neighbouring rows go in one blit when that converts only a few
// unchanged pixels more: each blit costs SDL about as much as converting
// kBlitCost pixels.
class Band {
public:
    explicit Band(SDL_Surface* window_surface) : to_(window_surface) {}
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    void add(int x0, int x1, int y)
    {
        if (!rect_.empty() && rect_.y1 == y) {
            const int nx0 = SDL_min(rect_.x0, x0);
            const int nx1 = SDL_max(rect_.x1, x1);
            const int wider = (nx1 - nx0) - rect_.width();
            const int extra = wider * rect_.height() + (nx1 - nx0) - (x1 - x0);
            if (extra <= kBlitCost) {
                rect_ = raster::Rect{nx0, rect_.y0, nx1, y + 1};
                return;
            }
        }
        flush();
        rect_ = raster::Rect{x0, y, x1, y + 1};
    }

    // Both rectangles lie inside both surfaces, so the unclipped blit is safe.
    void flush()
    {
        if (rect_.empty()) {
            return;
        }
        SDL_Rect from{rect_.x0, rect_.y0, rect_.width(), rect_.height()};
        SDL_Rect to = from;
        SDL_LowerBlit(shown, &from, to_, &to);
        rect_ = raster::Rect{};
    }

private:
    static constexpr int kBlitCost = 24;
    SDL_Surface* to_;
    raster::Rect rect_;
};

// On X11 our own connection sends the frame without waiting for the server
// (sdl2_x11_push.cpp): the pixels that differ from what the window holds, in
// their bounding rectangle.
void push_x11(raster::Rect r)
{
    const raster::Canvas& canvas = bgi::canvas();
    const bool everything = !shown_valid;
    shown_valid = true;
    if (everything) {
        r = raster::Rect{0, 0, canvas.width(), canvas.height()};
    }
    x11_push(canvas, bgi::update_shown(canvas, shown_pixels, r, everything, [](int, int, int) {}));
}

// Shows the canvas inside rectangle r through SDL's window surface. Only the pixels that differ from what
// the window holds are converted, and only their bounding rectangle is pushed
// to the display (the damage rectangle alone can span from the target pixel
// to the circle, most of it unchanged).
void present(raster::Rect r)
{
    SDL_Surface* surface = SDL_GetWindowSurface(the_window);
    if (surface == nullptr) {
        return;
    }
    const raster::Canvas& canvas = bgi::canvas();
    const int width = canvas.width();
    const bool everything = !shown_valid || surface->w != shown_width || surface->h != shown_height ||
                            surface->format->format != shown_format;
    if (everything) {
        r = raster::Rect{0, 0, width, canvas.height()};
        shown_valid = true;
        shown_width = surface->w;
        shown_height = surface->h;
        shown_format = surface->format->format;
    }
    // The window surface may be smaller than the canvas; update_shown clips to the canvas.
    r.x1 = SDL_min(r.x1, surface->w);
    r.y1 = SDL_min(r.y1, surface->h);
    Band band(surface);
    const raster::Rect changed =
        bgi::update_shown(canvas, shown_pixels, r, everything, [&band](int x0, int x1, int y) { band.add(x0, x1, y); });
    band.flush();
    if (!changed.empty()) {
        const SDL_Rect rect{changed.x0, changed.y0, changed.width(), changed.height()};
        SDL_UpdateWindowSurfaceRects(the_window, &rect, 1);
    }
}

// The 8-bit surface over shown_pixels, with the 16-colour palette; SDL copies it as is, blending nothing.
SDL_Surface* make_shown_surface()
{
    const int width = raster::kScreenWidth;
    const int height = raster::kScreenHeight;
    shown_pixels.assign(static_cast<std::size_t>(width) * height, 0);
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(shown_pixels.data(), width, height, 8, width, SDL_PIXELFORMAT_INDEX8);
    if (s == nullptr) {
        return nullptr;
    }
    SDL_Color colours[raster::kPaletteSize];
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        const raster::Rgb c = raster::kPalette[static_cast<std::size_t>(i)];
        colours[i] = SDL_Color{c.r, c.g, c.b, SDL_ALPHA_OPAQUE};
    }
    if (SDL_SetPaletteColors(s->format->palette, colours, 0, raster::kPaletteSize) != 0 ||
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE) != 0) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
}

// The program's icon on the window, for the desktop's taskbar and switcher
// (on X11 the window's _NET_WM_ICON; on Wayland only where SDL and the
// compositor know a way). The window works the same without it, so a failure
// here is let go.
void set_icon()
{
    constexpr int kSize = 64;
    const raster::Canvas icon = app_icon::draw(kSize);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
    if (s == nullptr) {
        return;
    }
    for (int y = 0; y < kSize; ++y) {
        Uint8* bytes = static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
        auto* row = reinterpret_cast<Uint32*>(bytes);
        for (int x = 0; x < kSize; ++x) {
            const raster::Rgb c = raster::kPalette[icon.at(x, y)];
            row[x] = 0xFF000000u | static_cast<Uint32>(c.r) << 16 | static_cast<Uint32>(c.g) << 8 | c.b;
        }
    }
    SDL_SetWindowIcon(the_window, s);  // SDL keeps a copy
    SDL_FreeSurface(s);
}

}  // namespace

void present_frame()
{
    const raster::Rect damage = bgi::canvas().take_damage();
    if (wayland_frames_active()) {
        wayland_frames_show(damage);
    } else if (x11_pushes()) {
        push_x11(damage);
    } else {
        present(damage);  // through SDL's window surface
    }
}

void display_lost()
{
    static const char message[] = "seeker: lost the connection to the display\n";
    if (write(STDERR_FILENO, message, sizeof message - 1) < 0) {
        // Nothing more can be done about it.
    }
    _exit(1);
}

void window_contents_lost()
{
    shown_valid = false;
    wayland_frames_whole();
}

}  // namespace sdl2_backend

void initgraph(int* graphdriver, int* graphmode, const char*)
{
    using namespace sdl2_backend;
    silence_sdl_log();
    // SIGINT and SIGTERM keep their default action of ending the process at once.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    no_session_bus_autolaunch();
    const std::string chosen_driver = variable("SDL_VIDEODRIVER");
    std::string refusal;
    if (!start_video(refusal)) {
        cannot_open(!refusal.empty() ? refusal
                    : failed(chosen_driver.empty() ? no_display("")
                                                   : "the video driver chosen through SDL_VIDEODRIVER=" +
                                                         chosen_driver + " could not start"));
    }
    // With no display SDL may quietly choose a driver that shows nothing.
    const char* current = SDL_GetCurrentVideoDriver();
    const std::string driver = current != nullptr ? current : "";
    if (driver.empty() || shows_nothing(driver.c_str())) {
        cannot_open(no_display(driver));
    }
    if (driver == "x11") {
        // The window surface is a plain shared-memory image: no GL context, no
        // Mesa. Other drivers (wayland) have no such surface and give none
        // when asked for one; they provide the surface their own way.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        x11_start();
    }
    {
        const QuietStderr quiet;
        the_window = SDL_CreateWindow("Seeker", 0, 0, raster::kScreenWidth, raster::kScreenHeight, SDL_WINDOW_SHOWN);
    }
    if (the_window == nullptr) {
        cannot_open(failed("SDL's \"" + driver + "\" video driver could not create the window"));
    }
    set_icon();
    std::atexit(SDL_Quit);  // before anything whose own exit handler must run while SDL is still up
    // On Wayland, frames go in our own shared-memory buffers: SDL's window
    // surface there is an OpenGL ES texture, drawn whole every frame. Should
    // they not be set up, that surface serves.
    if (driver != "wayland" || !wayland_frames_start(the_window)) {
        SDL_Surface* surface = nullptr;
        {
            const QuietStderr quiet;
            surface = SDL_GetWindowSurface(the_window);
        }
        if (surface == nullptr) {
            cannot_open(failed("SDL's \"" + driver + "\" video driver gave the window no surface to draw on"));
        }
    }
    shown = make_shown_surface();
    if (shown == nullptr) {
        cannot_open(failed("SDL could not make an 8-bit surface for the canvas"));
    }
    if (driver == "x11") {
        x11_attach(the_window);
    } else if (driver == "wayland") {
        wayland_attach(the_window);
    }
    bgi::canvas().take_damage();
    window_contents_lost();
    present_frame();  // black from the moment the window appears
    *graphdriver = VGA;
    *graphmode = 2;
}
