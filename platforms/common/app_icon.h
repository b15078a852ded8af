// The program's icon: the seeker as its first frame shows it, a white circle with its heading line on black.
#pragma once

#include "raster.h"

namespace app_icon {

// The icon as a size x size canvas holding black (0) and white (15) only.
// At 48 the circle and line are the demo's own (radius 20, a 9-pixel heading
// line along heading 0, centred at (24, 24)); other sizes scale both, and from
// 96 up the stroke grows with the size. Sizes below 1 give a 1x1 canvas.
raster::Canvas draw(int size);

}  // namespace app_icon
