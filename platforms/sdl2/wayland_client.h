// The libwayland-client calls and protocol objects the backend uses, found through dlsym: the program links no Wayland.
#pragma once

#include <cstdint>

namespace sdl2_backend {

// libwayland's C functions by their signatures, every object as void*
// (wl_display, wl_event_queue, wl_proxy) and every interface as
// const void* (const struct wl_interface*).
struct WaylandClient {
    void* (*display_connect)(const char* name);
    void (*display_disconnect)(void* display);
    int (*display_get_fd)(void* display);
    int (*display_get_error)(void* display);
    int (*display_flush)(void* display);
    int (*display_roundtrip)(void* display);
    int (*display_roundtrip_queue)(void* display, void* queue);
    int (*display_dispatch_queue_pending)(void* display, void* queue);
    int (*display_prepare_read_queue)(void* display, void* queue);
    int (*display_read_events)(void* display);
    void (*display_cancel_read)(void* display);
    void* (*display_create_queue)(void* display);
    void (*event_queue_destroy)(void* queue);
    void* (*proxy_create_wrapper)(void* proxy);
    void (*proxy_wrapper_destroy)(void* wrapper);
    void (*proxy_set_queue)(void* proxy, void* queue);
    // Sends request `opcode`; for a request that makes an object, `interface`
    // is the new object's and the result is its proxy. Arguments as the
    // protocol orders them, a new object's place taken by a null pointer.
    // Null before libwayland 1.20: nothing here sends requests then.
    void* (*proxy_marshal_flags)(void* proxy, std::uint32_t opcode, const void* interface, std::uint32_t version,
                                 std::uint32_t flags, ...);
    int (*proxy_add_listener)(void* proxy, void (**listener)(), void* data);
    void (*proxy_destroy)(void* proxy);
    std::uint32_t (*proxy_get_version)(void* proxy);

    const void* registry_interface;
    const void* callback_interface;
    const void* shm_interface;
    const void* shm_pool_interface;
    const void* buffer_interface;
};

// proxy_marshal_flags: the request also destroys the proxy it is sent on.
constexpr std::uint32_t kMarshalDestroy = 1;

// The core protocol's requests used here, by their opcodes (their order in
// wayland.xml), and the first version of wl_surface with damage_buffer.
namespace wayland_request {
constexpr std::uint32_t display_get_registry = 1;
constexpr std::uint32_t registry_bind = 0;
constexpr std::uint32_t shm_create_pool = 0;
constexpr std::uint32_t shm_pool_create_buffer = 0;
constexpr std::uint32_t shm_pool_destroy = 1;
constexpr std::uint32_t buffer_destroy = 0;
constexpr std::uint32_t surface_attach = 1;
constexpr std::uint32_t surface_damage = 2;
constexpr std::uint32_t surface_frame = 3;
constexpr std::uint32_t surface_commit = 6;
constexpr std::uint32_t surface_damage_buffer = 9;
constexpr std::uint32_t surface_damage_buffer_since = 4;
}  // namespace wayland_request

// A listener as libwayland takes it: the event handlers in the protocol's
// order, each a C function whose first two arguments are the listener's data
// and the object.
using WaylandHandler = void (*)();

// The libwayland-client in the process, all of the above found in it; null
// when none is loaded or it lacks any of them (but proxy_marshal_flags).
// RTLD_NOLOAD: a library SDL did not load is never loaded here.
const WaylandClient* loaded_wayland_client();

}  // namespace sdl2_backend
