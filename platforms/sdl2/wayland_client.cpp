// Finds the libwayland-client that SDL loaded and every call and interface the backend takes from it.
#include "wayland_client.h"

#include <dlfcn.h>

namespace sdl2_backend {
namespace {

// The library already in the process. An SDL linked to it directly has it
// loaded from the start, in the global scope too; our reference keeps it
// mapped even after SDL_Quit lets go of it.
void* find_library()
{
    // Tried in order, the versioned runtime name first; the first one already loaded wins.
    static const char* const names[] = {"libwayland-client.so.0", "libwayland-client.so"};
    for (const char* name : names) {
        // With RTLD_NOLOAD, dlopen gives null for a library that is not in the process yet, so the
        // loop just goes on to the next name. A handle it does give is never closed here.
        if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
            return handle;
        }
    }
    return dlsym(RTLD_DEFAULT, "wl_display_get_error") != nullptr ? RTLD_DEFAULT : nullptr;
}

// T is deduced from the field passed as `out`, so the symbol takes the signature declared in the
// header. dlsym matches by name alone: a wrong signature there still compiles and fails only when
// called.
template <typename T>
bool find(void* library, const char* name, T& out)
{
    out = reinterpret_cast<T>(dlsym(library, name));
    return out != nullptr;
}

// For data symbols: `out` becomes the address of the library's own interface object, not a copy,
// so it is good only while the library stays mapped.
bool find_object(void* library, const char* name, const void*& out)
{
    out = dlsym(library, name);
    return out != nullptr;
}

bool find_all(void* library, WaylandClient& c)
{
    // Kept out of the chain below and its result dropped: without this function the search can
    // still succeed, so this one pointer needs its own null check before use.
    find(library, "wl_proxy_marshal_flags", c.proxy_marshal_flags);  // libwayland 1.20 and later
    // The chain stops at the first missing name, leaving the fields after it unfilled; `c` is
    // complete only when this returns true.
    return find(library, "wl_display_connect", c.display_connect) &&
           find(library, "wl_display_disconnect", c.display_disconnect) &&
           find(library, "wl_display_get_fd", c.display_get_fd) &&
           find(library, "wl_display_get_error", c.display_get_error) &&
           find(library, "wl_display_flush", c.display_flush) &&
           find(library, "wl_display_roundtrip", c.display_roundtrip) &&
           find(library, "wl_display_roundtrip_queue", c.display_roundtrip_queue) &&
           find(library, "wl_display_dispatch_queue_pending", c.display_dispatch_queue_pending) &&
           find(library, "wl_display_prepare_read_queue", c.display_prepare_read_queue) &&
           find(library, "wl_display_read_events", c.display_read_events) &&
           find(library, "wl_display_cancel_read", c.display_cancel_read) &&
           find(library, "wl_display_create_queue", c.display_create_queue) &&
           find(library, "wl_event_queue_destroy", c.event_queue_destroy) &&
           find(library, "wl_proxy_create_wrapper", c.proxy_create_wrapper) &&
           find(library, "wl_proxy_wrapper_destroy", c.proxy_wrapper_destroy) &&
           find(library, "wl_proxy_set_queue", c.proxy_set_queue) &&
           find(library, "wl_proxy_add_listener", c.proxy_add_listener) &&
           find(library, "wl_proxy_destroy", c.proxy_destroy) &&
           find(library, "wl_proxy_get_version", c.proxy_get_version) &&
           find_object(library, "wl_registry_interface", c.registry_interface) &&
           find_object(library, "wl_callback_interface", c.callback_interface) &&
           find_object(library, "wl_shm_interface", c.shm_interface) &&
           find_object(library, "wl_shm_pool_interface", c.shm_pool_interface) &&
           find_object(library, "wl_buffer_interface", c.buffer_interface);
}

}  // namespace

// Only success is remembered: a call made too early returns null, and the next one searches again.
// Once found, every call returns the same static object.
const WaylandClient* loaded_wayland_client()
{
    static WaylandClient client{};
    static bool found = false;
    if (!found) {
        void* library = find_library();
        found = library != nullptr && find_all(library, client);
    }
    return found ? &client : nullptr;
}

}  // namespace sdl2_backend
