// The seeker demo: a circle that chases random target pixels, one turn step per 20 ms frame.
#include <cmath>
#include <cstdlib>

#include "graphics.h"
#include "keypoll.h"

int SCREEN_W = 600;
int SCREEN_H = 400;

// The C runtime's classic rand(), never seeded, so that every platform shows
// the same targets in the same order: the first two draws are 41 and 18467.
static unsigned int rand_state = 1;

static int crt_rand()
{
    rand_state = rand_state * 214013u + 2531011u;
    return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

void home_in()
{
    int x = SCREEN_W / 2;
    int y = SCREEN_H / 2;
    // The heading is a whole number of radians, kept to 24 bits. It goes to
    // sin and cos as the integer it holds: below 0 it wraps to 16777215.
    int angle = 0;
    int length = 1;
    int angle_stepsize = 1;
    bool new_target = true;
    int target_x = 0;
    int target_y = 0;

    while (GetAsyncKeyState(VK_ESCAPE) == 0) {
        setbkcolor(BLACK);
        cleardevice();

        if (new_target) {
            target_x = (crt_rand() % (2 * SCREEN_W) + SCREEN_W) / 4;
            target_y = (crt_rand() % (2 * SCREEN_H) + SCREEN_H) / 4;
            new_target = false;
        }

        putpixel(target_x, target_y, WHITE);
        setcolor(WHITE);
        circle(x, y, 20);

        // Every double becomes an int by truncation toward zero, never rounding.
        int end_x = static_cast<int>(x + 9.0 * std::cos(angle));
        int end_y = static_cast<int>(y + 9.0 * std::sin(angle));
        line(x, y, end_x, end_y);

        int moved_x = static_cast<int>(x + length * std::cos(angle));
        int moved_y = static_cast<int>(y + length * std::sin(angle));
        x = moved_x;
        y = moved_y;

        if (std::abs(x - target_x) + std::abs(y - target_y) <= 9) {
            new_target = true;
        }

        int target_angle = static_cast<int>(std::atan2(target_y - y, target_x - x));

        // The difference is taken in two's complement and cut to 24 bits, so a
        // heading of 16777215 against a target angle of 3 is "far above", not -4.
        unsigned int d = (static_cast<unsigned int>(angle) - static_cast<unsigned int>(target_angle)) & 0xFFFFFFu;
        if (d <= 127) {
            angle = static_cast<int>((static_cast<unsigned int>(angle) - static_cast<unsigned int>(angle_stepsize)) &
                                     0xFFFFFFu);
        } else {
            angle = static_cast<int>((static_cast<unsigned int>(angle) + static_cast<unsigned int>(angle_stepsize)) &
                                     0xFFFFFFu);
        }

        delay(20);
    }
}

int main(int, char**)
{
    int graphdriver = DETECT;
    int graphmode;
    initgraph(&graphdriver, &graphmode, "C:\\TC\\BGI");
    setbkcolor(BLACK);
    cleardevice();
    setcolor(WHITE);
    home_in();
    return 0;
}
