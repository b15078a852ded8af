// Recording backend for tests: every graphics.h call becomes a line on stdout, and the Escape poll follows a script.
//
// SEEKER_ESCAPE_AT=N makes poll number N (counting from 0) report Escape, so
// the program draws exactly N frames; unset, Escape is never reported.
// delay() returns at once.
#include <cstdio>
#include <cstdlib>

#include "graphics.h"
#include "keypoll.h"

namespace recording {
namespace {

long polls = 0;

long escape_at()
{
    static const long at = [] {
        const char* text = std::getenv("SEEKER_ESCAPE_AT");
        return text != nullptr ? std::strtol(text, nullptr, 10) : -1L;
    }();
    return at;
}

}  // namespace
}  // namespace recording

void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver)
{
    std::printf("initgraph %d \"%s\"\n", *graphdriver, pathtodriver != nullptr ? pathtodriver : "");
    *graphdriver = VGA;
    *graphmode = 2;
}

void setbkcolor(int color) { std::printf("setbkcolor %d\n", color); }
void cleardevice() { std::printf("cleardevice\n"); }
void setcolor(int color) { std::printf("setcolor %d\n", color); }
void putpixel(int x, int y, int color) { std::printf("putpixel %d %d %d\n", x, y, color); }
void circle(int x, int y, int radius) { std::printf("circle %d %d %d\n", x, y, radius); }
void line(int x1, int y1, int x2, int y2) { std::printf("line %d %d %d %d\n", x1, y1, x2, y2); }
void delay(int milliseconds) { std::printf("delay %d\n", milliseconds); }

short GetAsyncKeyState(int virtual_key)
{
    const bool escape = virtual_key == VK_ESCAPE && recording::polls == recording::escape_at();
    std::printf("poll %d %d\n", virtual_key, escape ? 1 : 0);
    ++recording::polls;
    return escape ? static_cast<short>(0x8001) : 0;
}
