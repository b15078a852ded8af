// The x11 window system: not written yet; answers as if no server were there.
#include "window_system.h"

namespace x11_backend {
namespace {

native_backend::Opened open(std::string&)
{
    return native_backend::Opened::unreachable;
}

void show(const raster::Canvas&, raster::Rect) {}

void wait_until(native_backend::Clock::time_point) {}

bool escape_down()
{
    return false;
}

bool take_escape_press()
{
    return false;
}

}  // namespace

const native_backend::WindowSystem& window_system()
{
    static const native_backend::WindowSystem system{open, show, wait_until, escape_down, take_escape_press};
    return system;
}

}  // namespace x11_backend
