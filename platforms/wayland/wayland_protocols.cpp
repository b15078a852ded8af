// The core, xdg-shell, xdg-decoration, viewporter and fractional-scale interfaces as wayland-scanner writes them, compiled as C++ with C linkage.
//
// The generated code is C; each interface object is declared in its client
// header first (inside extern "C"), so its definition below has the C name
// and external linkage that the generated requests refer to.
#include <wayland-client.h>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

// The generated definitions ask for hidden visibility, which the earlier
// declarations did not: harmless in a program, and not ours to change.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wattributes"
#endif
#include "fractional-scale-v1-protocol.c"
#include "viewporter-protocol.c"
#include "wayland-protocol.c"
#include "xdg-decoration-unstable-v1-protocol.c"
#include "xdg-shell-protocol.c"
