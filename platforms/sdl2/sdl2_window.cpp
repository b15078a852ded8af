// The SDL2 window: initgraph opens it, and present_frame lets SDL convert the canvas's changed pixels into its window surface.
#include "sdl2_window.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "app_icon.h"
#include "backend_lines.h"
#include "bgi_canvas.h"
#include "changed_spans.h"
#include "graphics.h"
#include "process_quirks.h"

namespace sdl2_backend {
namespace {

SDL_Window* the_window = nullptr;

int inside_sdl = 0;    // InsideSdl's depth
bool closing = false;  // ending on a close request (end_on_close)

// SDL_Quit at exit, but for an exit from inside SDL (the display is gone
// then) or on a close request.
void quit_sdl()
{
    if (inside_sdl == 0 && !closing) {
        SDL_Quit();
    }
}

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
    std::fputs(bgi::cannot_open_line(why).c_str(), stderr);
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
    // SDL tries X11 first wherever DISPLAY is set.
    return bgi::no_display({"DISPLAY", "WAYLAND_DISPLAY"});
}

// Starts SDL's video with the driver SDL prefers, or the one SDL_VIDEODRIVER names.
bool start_video()
{
    const QuietStderr quiet;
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

// Shows the canvas inside rectangle r through SDL's window surface. Only the pixels that differ from what
// the window holds are converted, and only their bounding rectangle is pushed
// to the display (the damage rectangle alone can span from the target pixel
// to the circle, most of it unchanged).
void present(raster::Rect r)
{
    const InsideSdl inside;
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
// (where SDL and the window system know a way). The window works the same without it, so a failure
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
    present(damage);
}

void end_on_close()
{
    closing = true;
    std::exit(0);
}

InsideSdl::InsideSdl() { ++inside_sdl; }

InsideSdl::~InsideSdl() { --inside_sdl; }

void window_contents_lost() { shown_valid = false; }

}  // namespace sdl2_backend

void initgraph(int* graphdriver, int* graphmode, const char*)
{
    using namespace sdl2_backend;
    silence_sdl_log();
    // SIGINT and SIGTERM keep their default action of ending the process at once.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    no_session_bus_autolaunch();
    const std::string chosen_driver = variable("SDL_VIDEODRIVER");
    if (!start_video()) {
        cannot_open(failed(chosen_driver.empty() ? no_display("")
                                                 : "the video driver chosen through SDL_VIDEODRIVER=" + chosen_driver +
                                                       " could not start"));
    }
    // With no display SDL may quietly choose a driver that shows nothing.
    const char* current = SDL_GetCurrentVideoDriver();
    const std::string driver = current != nullptr ? current : "";
    if (driver.empty() || shows_nothing(driver.c_str())) {
        cannot_open(no_display(driver));
    }
    if (driver == "x11") {
        // SDL's x11 driver has a plain shared-memory window surface of its own;
        // without this hint it first makes an OpenGL context to decide whether
        // to draw through a texture instead (loading Mesa). Other drivers
        // (wayland, cocoa) have no such surface and give none when told so.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    {
        const QuietStderr quiet;
        the_window = SDL_CreateWindow("Seeker", 0, 0, raster::kScreenWidth, raster::kScreenHeight, SDL_WINDOW_SHOWN);
    }
    if (the_window == nullptr) {
        cannot_open(failed("SDL's \"" + driver + "\" video driver could not create the window"));
    }
    set_icon();
    std::atexit(quit_sdl);  // before anything whose own exit handler must run while SDL is still up
    SDL_Surface* surface = nullptr;
    {
        const QuietStderr quiet;
        surface = SDL_GetWindowSurface(the_window);
    }
    if (surface == nullptr) {
        cannot_open(failed("SDL's \"" + driver + "\" video driver gave the window no surface to draw on"));
    }
    shown = make_shown_surface();
    if (shown == nullptr) {
        cannot_open(failed("SDL could not make an 8-bit surface for the canvas"));
    }
    bgi::canvas().take_damage();
    window_contents_lost();
    present_frame();  // black from the moment the window appears
    *graphdriver = VGA;
    *graphmode = 2;
}
