// initgraph, delay and the Escape poll on Linux: a Wayland window where a compositor answers, else an X11 one.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "backend_lines.h"
#include "bgi_canvas.h"
#include "graphics.h"
#include "keypoll.h"
#include "window_system.h"

namespace native_backend {
namespace {

const WindowSystem* chosen = nullptr;

void show_frame() { chosen->show(bgi::canvas(), bgi::canvas().take_damage()); }

}  // namespace

void display_lost()
{
    static const char message[] = "seeker: lost the connection to the display\n";
    if (write(STDERR_FILENO, message, sizeof message - 1) < 0) {
        // Nothing more can be done about it.
    }
    _exit(1);
}

void cannot_open(const std::string& why)
{
    const std::string line = bgi::cannot_open_line(why);
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // Nothing more can be done about it.
    }
    _exit(1);
}

}  // namespace native_backend

void initgraph(int* graphdriver, int* graphmode, const char*)
{
    using namespace native_backend;
    // A reachable compositor first: only there does the window get the
    // desktop's scaling and decorations right. Then the X server.
    std::string unusable;  // what made a window system that was there unusable
    for (const WindowSystem* system : {&wayland_backend::window_system(), &x11_backend::window_system()}) {
        std::string why;
        switch (system->open(why)) {
        case Opened::opened:
            chosen = system;
            break;
        case Opened::refused:
            cannot_open(why);
        case Opened::unreachable:
            if (!why.empty()) {
                unusable += "; " + why;
            }
            continue;
        }
        break;
    }
    if (chosen == nullptr) {
        cannot_open(bgi::no_display({"WAYLAND_DISPLAY", "DISPLAY"}) + unusable);
    }
    bgi::canvas().take_damage();
    chosen->show(bgi::canvas(), raster::Rect{0, 0, raster::kScreenWidth, raster::kScreenHeight});
    *graphdriver = VGA;
    *graphmode = 2;
}

void delay(int milliseconds)
{
    using namespace native_backend;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
    show_frame();
    if (chosen->wait_until(deadline) == Waited::closed) {
        std::exit(0);  // as Escape ends it: status 0, nothing printed
    }
}

short GetAsyncKeyState(int virtual_key)
{
    using namespace native_backend;
    if (virtual_key != VK_ESCAPE || chosen == nullptr) {
        return 0;
    }
    const bool down = chosen->escape_down();
    return bgi::key_state(down, chosen->take_escape_press());
}
