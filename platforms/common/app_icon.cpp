// The program's icon, drawn by the raster core's own circle and line at any size.
#include "app_icon.h"

#include <algorithm>

namespace app_icon {

raster::Canvas draw(int size)
{
    size = std::max(size, 1);
    raster::Canvas icon(size, size);  // black to begin with
    constexpr int kWhite = 15;
    // The demo's proportions in a 48-pixel square, truncated: radius 20 and a
    // 9-pixel line at 48, radius 6 and 3 pixels at 16, 106 and 48 at 256.
    const int centre = size / 2;
    const int radius = 20 * size / 48;
    const int length = 9 * size / 48;
    // A round pen about size / 48 pixels across: the one-pixel outline and
    // line stamped at every offset within `reach` of the centre. Every stamp
    // is 8-connected and neighbouring stamps overlap, so the stroke has no gaps.
    const int reach = size / 96;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            if (dx * dx + dy * dy > reach * reach + reach) {
                continue;
            }
            raster::draw_circle(icon, centre + dx, centre + dy, radius, kWhite);
            raster::draw_line(icon, centre + dx, centre + dy, centre + length + dx, centre + dy, kWhite);
        }
    }
    return icon;
}

}  // namespace app_icon
