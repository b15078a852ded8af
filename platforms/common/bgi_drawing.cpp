// The drawing calls of graphics.h, shared by every window backend: they only touch the canvas.
#include "bgi_canvas.h"

#include "graphics.h"

namespace bgi {
namespace {

int current_colour = WHITE;
int background_colour = BLACK;

}  // namespace

raster::Canvas& canvas()
{
    static raster::Canvas screen(raster::kScreenWidth, raster::kScreenHeight);
    return screen;
}

}  // namespace bgi

void setbkcolor(int color) { bgi::background_colour = color; }

void cleardevice() { raster::clear(bgi::canvas(), bgi::background_colour); }

void setcolor(int color) { bgi::current_colour = color; }

void putpixel(int x, int y, int color) { raster::put_pixel(bgi::canvas(), x, y, color); }

void circle(int x, int y, int radius) { raster::draw_circle(bgi::canvas(), x, y, radius, bgi::current_colour); }

void line(int x1, int y1, int x2, int y2) { raster::draw_line(bgi::canvas(), x1, y1, x2, y2, bgi::current_colour); }
