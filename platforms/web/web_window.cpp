// Web backend: shows the canvas in an HTML <canvas> through seeker_page.js, waits in the browser's event loop inside delay().
//
// The program's loop stays a plain blocking loop: built with Asyncify,
// emscripten_sleep unwinds it back to the browser for the wait and rewinds it
// afterwards, so keys, painting and the tab's close are handled while delay waits.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bgi_canvas.h"
#include "changed_spans.h"
#include "graphics.h"
#include "keypoll.h"

// The page's side, in seeker_page.js.
extern "C" {
// Binds the 640x480 RGBA image at `rgba` to the page's canvas and starts the key listeners.
void seeker_page_open(const std::uint8_t* rgba, int width, int height);
// Copies the rectangle [x0, x1) x [y0, y1) of the bound image to the canvas.
void seeker_page_show(int x0, int y0, int x1, int y1);
// Bit 0x8000: Escape is down now; bit 1: pressed since the previous call (which clears it).
int seeker_page_escape();
}

namespace web_backend {
namespace {

constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;

// What the page's canvas holds, as palette indices and as the RGBA it was given.
std::vector<std::uint8_t> shown_pixels(static_cast<std::size_t>(kWidth) * kHeight, 0);
std::vector<std::uint8_t> shown_rgba(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);

void to_rgba(std::uint8_t index, std::uint8_t* out)
{
    const raster::Rgb c = raster::kPalette[index];
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = 255;
}

// Pushes the pixels of r that differ from what the page shows, as their
// bounding rectangle; `everything` pushes all of r.
void present(raster::Rect r, bool everything = false)
{
    const raster::Rect changed =
        bgi::update_shown(bgi::canvas(), shown_pixels, r, everything, [](int x0, int x1, int y) {
            const std::size_t row = static_cast<std::size_t>(y) * kWidth;
            for (std::size_t i = row + static_cast<std::size_t>(x0); i < row + static_cast<std::size_t>(x1); ++i) {
                to_rgba(shown_pixels[i], &shown_rgba[i * 4]);
            }
        });
    if (!changed.empty()) {
        seeker_page_show(changed.x0, changed.y0, changed.x1, changed.y1);
    }
}

}  // namespace
}  // namespace web_backend

void initgraph(int* graphdriver, int* graphmode, const char*)
{
    using namespace web_backend;
    seeker_page_open(shown_rgba.data(), kWidth, kHeight);
    bgi::canvas().take_damage();
    present(raster::Rect{0, 0, kWidth, kHeight}, true);  // black from the start
    *graphdriver = VGA;
    *graphmode = 2;
}

void delay(int milliseconds)
{
    // The wait counts from delay's own start, push included, on the page's
    // clock (performance.now); the time the program spent drawing before the
    // call is not taken off it.
    const double deadline = emscripten_get_now() + std::max(milliseconds, 0);
    web_backend::present(bgi::canvas().take_damage());
    // A browser timer may fire a little early by this clock; sleep again for
    // what is left. Always sleep once, so that even delay(0) lets the page
    // handle its events.
    double left = deadline - emscripten_get_now();
    do {
        emscripten_sleep(static_cast<unsigned int>(std::ceil(std::max(left, 0.0))));
        left = deadline - emscripten_get_now();
    } while (left > 0);
}

short GetAsyncKeyState(int virtual_key)
{
    if (virtual_key != VK_ESCAPE) {
        return 0;
    }
    return static_cast<short>(static_cast<unsigned short>(seeker_page_escape()));
}
