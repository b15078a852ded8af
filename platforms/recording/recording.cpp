// Recording backend for tests: every graphics.h call becomes a line on stdout, and the Escape poll follows a script.
//
// SEEKER_ESCAPE_AT=N makes poll number N (counting from 0) report Escape, so
// the program draws exactly N frames; unset, Escape is never reported.
// SEEKER_FIELD=WxH (say 20x16 or -20x-16) makes initgraph overwrite the
// program's field size SCREEN_W x SCREEN_H before the frame loop reads it, so
// tests can place the seeker and its targets where the real 600x400 field
// never does (exact arrival distances, negative coordinates). Unset or
// malformed, the field stays as the program sets it. Neither side may be 0:
// the program takes a random number modulo twice each side.
// delay() returns at once.
#include <cstdio>
#include <cstdlib>

#include "graphics.h"
#include "keypoll.h"

// The program's field size (defined beside main).
extern int SCREEN_W;
extern int SCREEN_H;

namespace recording {
namespace {

long polls = 0;

void override_field()
{
    const char* text = std::getenv("SEEKER_FIELD");
    if (text == nullptr) {
        return;
    }
    char* end = nullptr;
    const long w = std::strtol(text, &end, 10);
    if (end == text || *end != 'x') {
        return;
    }
    const char* h_text = end + 1;
    const long h = std::strtol(h_text, &end, 10);
    if (end == h_text || *end != '\0') {
        return;
    }
    SCREEN_W = static_cast<int>(w);
    SCREEN_H = static_cast<int>(h);
}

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
    recording::override_field();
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
