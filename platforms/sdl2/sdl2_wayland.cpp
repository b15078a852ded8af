// Wayland-only parts of the SDL2 backend, reached through the libwayland-client that SDL loaded: the program itself links no Wayland.
#include "sdl2_wayland.h"

#include <dlfcn.h>

#include <SDL_syswm.h>

namespace sdl2_backend {
namespace {

// wl_display_get_error by its C signature (wl_display* as void*): 0 while the
// connection works, an errno value once it has failed for good.
using GetError = int (*)(void*);

void* display = nullptr;
GetError get_error = nullptr;

// The libwayland-client already in the process. RTLD_NOLOAD never loads one
// that SDL did not; an SDL linked to it directly puts it in the global scope.
void* find_loaded_wayland_client()
{
    static const char* const names[] = {"libwayland-client.so.0", "libwayland-client.so"};
    for (const char* name : names) {
        // Our reference keeps it mapped even after SDL_Quit lets go of it.
        if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
            return handle;
        }
    }
    return dlsym(RTLD_DEFAULT, "wl_display_get_error") != nullptr ? RTLD_DEFAULT : nullptr;
}

}  // namespace

void wayland_attach(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND ||
        info.info.wl.display == nullptr) {
        return;
    }
    if (void* client = find_loaded_wayland_client()) {
        get_error = reinterpret_cast<GetError>(dlsym(client, "wl_display_get_error"));
        display = info.info.wl.display;
    }
#else
    static_cast<void>(window);  // an SDL built without Wayland
#endif
}

bool wayland_connection_lost() { return get_error != nullptr && display != nullptr && get_error(display) != 0; }

}  // namespace sdl2_backend
