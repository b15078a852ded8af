// The drawing state every window backend shares: one 640x480 canvas and the current colours.
#pragma once

#include "raster.h"

namespace bgi {

// The process-wide framebuffer that the drawing calls of graphics.h write to.
// A backend shows it on screen only inside delay() and on repaint requests.
raster::Canvas& canvas();

}  // namespace bgi
