// The Wayland window's libraries, loaded when a compositor is tried and called through a table under their own names.
//
// libwayland-client, libxkbcommon and libdecor are never linked: an X11 run
// maps none of them. Every call of theirs in this backend, the generated
// protocol code's inline requests included, goes through a pointer that
// libraries_load() fills, by way of a macro of the function's own name. So
// this header comes before any other Wayland header in every file that calls
// them: a protocol header included earlier would call the real symbols, and
// the program would no longer link. The core protocol's interfaces are the
// program's own (wayland_protocols.cpp), as the other protocols' are.
#pragma once

#include <string>

#include <wayland-client-core.h>
#include <xkbcommon/xkbcommon.h>

// libwayland-client's calls, by name: those the backend makes and those the
// generated requests make.
#define SEEKER_WAYLAND_CLIENT_CALLS(X) \
    X(wl_display_connect)              \
    X(wl_display_disconnect)           \
    X(wl_display_dispatch)             \
    X(wl_display_dispatch_pending)     \
    X(wl_display_flush)                \
    X(wl_display_get_fd)               \
    X(wl_display_prepare_read)         \
    X(wl_display_read_events)          \
    X(wl_display_cancel_read)          \
    X(wl_display_roundtrip)            \
    X(wl_proxy_marshal_flags)          \
    X(wl_proxy_add_listener)           \
    X(wl_proxy_get_version)            \
    X(wl_proxy_destroy)                \
    X(wl_proxy_set_user_data)          \
    X(wl_proxy_get_user_data)

#define SEEKER_XKBCOMMON_CALLS(X) \
    X(xkb_context_new)            \
    X(xkb_context_unref)          \
    X(xkb_context_set_log_fn)     \
    X(xkb_keymap_new_from_buffer) \
    X(xkb_keymap_unref)           \
    X(xkb_state_new)              \
    X(xkb_state_unref)            \
    X(xkb_state_update_mask)      \
    X(xkb_state_key_get_one_sym)

#define SEEKER_LIBDECOR_CALLS(X)           \
    X(libdecor_new)                        \
    X(libdecor_unref)                      \
    X(libdecor_decorate)                   \
    X(libdecor_frame_commit)               \
    X(libdecor_frame_get_xdg_toplevel)     \
    X(libdecor_frame_map)                  \
    X(libdecor_frame_set_app_id)           \
    X(libdecor_frame_set_title)            \
    X(libdecor_frame_set_min_content_size) \
    X(libdecor_frame_set_max_content_size) \
    X(libdecor_frame_unset_capabilities)   \
    X(libdecor_state_new)                  \
    X(libdecor_state_free)

#define SEEKER_LIBRARY_CALL(name) decltype(&::name) name = nullptr;

namespace wayland_backend {
struct WaylandClientCalls {
    SEEKER_WAYLAND_CLIENT_CALLS(SEEKER_LIBRARY_CALL)
};
extern WaylandClientCalls wayland_client_calls;
}  // namespace wayland_backend

#ifndef SEEKER_WAYLAND_LIBRARIES_LOADER
#define wl_display_connect ::wayland_backend::wayland_client_calls.wl_display_connect
#define wl_display_disconnect ::wayland_backend::wayland_client_calls.wl_display_disconnect
#define wl_display_dispatch ::wayland_backend::wayland_client_calls.wl_display_dispatch
#define wl_display_dispatch_pending ::wayland_backend::wayland_client_calls.wl_display_dispatch_pending
#define wl_display_flush ::wayland_backend::wayland_client_calls.wl_display_flush
#define wl_display_get_fd ::wayland_backend::wayland_client_calls.wl_display_get_fd
#define wl_display_prepare_read ::wayland_backend::wayland_client_calls.wl_display_prepare_read
#define wl_display_read_events ::wayland_backend::wayland_client_calls.wl_display_read_events
#define wl_display_cancel_read ::wayland_backend::wayland_client_calls.wl_display_cancel_read
#define wl_display_roundtrip ::wayland_backend::wayland_client_calls.wl_display_roundtrip
#define wl_proxy_marshal_flags ::wayland_backend::wayland_client_calls.wl_proxy_marshal_flags
#define wl_proxy_add_listener ::wayland_backend::wayland_client_calls.wl_proxy_add_listener
#define wl_proxy_get_version ::wayland_backend::wayland_client_calls.wl_proxy_get_version
#define wl_proxy_destroy ::wayland_backend::wayland_client_calls.wl_proxy_destroy
#define wl_proxy_set_user_data ::wayland_backend::wayland_client_calls.wl_proxy_set_user_data
#define wl_proxy_get_user_data ::wayland_backend::wayland_client_calls.wl_proxy_get_user_data
#endif

// After the macros: the core protocol's inline requests, and libdecor's
// header, which includes it.
#include <libdecor.h>
#include <wayland-client.h>

namespace wayland_backend {
struct XkbcommonCalls {
    SEEKER_XKBCOMMON_CALLS(SEEKER_LIBRARY_CALL)
};
struct LibdecorCalls {
    SEEKER_LIBDECOR_CALLS(SEEKER_LIBRARY_CALL)
};
extern XkbcommonCalls xkbcommon_calls;
extern LibdecorCalls libdecor_calls;

// Loads the three libraries by their sonames and fills the tables, once;
// later calls give the first one's answer. False where a library cannot be
// loaded or lacks a call, with `why` naming it as the dynamic loader does
// ("libdecor-0.so.0: cannot open shared object file: ..."), the tables left
// empty and nothing left loaded.
bool libraries_load(std::string& why);
}  // namespace wayland_backend

#ifndef SEEKER_WAYLAND_LIBRARIES_LOADER
#define xkb_context_new ::wayland_backend::xkbcommon_calls.xkb_context_new
#define xkb_context_unref ::wayland_backend::xkbcommon_calls.xkb_context_unref
#define xkb_context_set_log_fn ::wayland_backend::xkbcommon_calls.xkb_context_set_log_fn
#define xkb_keymap_new_from_buffer ::wayland_backend::xkbcommon_calls.xkb_keymap_new_from_buffer
#define xkb_keymap_unref ::wayland_backend::xkbcommon_calls.xkb_keymap_unref
#define xkb_state_new ::wayland_backend::xkbcommon_calls.xkb_state_new
#define xkb_state_unref ::wayland_backend::xkbcommon_calls.xkb_state_unref
#define xkb_state_update_mask ::wayland_backend::xkbcommon_calls.xkb_state_update_mask
#define xkb_state_key_get_one_sym ::wayland_backend::xkbcommon_calls.xkb_state_key_get_one_sym
#define libdecor_new ::wayland_backend::libdecor_calls.libdecor_new
#define libdecor_unref ::wayland_backend::libdecor_calls.libdecor_unref
#define libdecor_decorate ::wayland_backend::libdecor_calls.libdecor_decorate
#define libdecor_frame_commit ::wayland_backend::libdecor_calls.libdecor_frame_commit
#define libdecor_frame_get_xdg_toplevel ::wayland_backend::libdecor_calls.libdecor_frame_get_xdg_toplevel
#define libdecor_frame_map ::wayland_backend::libdecor_calls.libdecor_frame_map
#define libdecor_frame_set_app_id ::wayland_backend::libdecor_calls.libdecor_frame_set_app_id
#define libdecor_frame_set_title ::wayland_backend::libdecor_calls.libdecor_frame_set_title
#define libdecor_frame_set_min_content_size ::wayland_backend::libdecor_calls.libdecor_frame_set_min_content_size
#define libdecor_frame_set_max_content_size ::wayland_backend::libdecor_calls.libdecor_frame_set_max_content_size
#define libdecor_frame_unset_capabilities ::wayland_backend::libdecor_calls.libdecor_frame_unset_capabilities
#define libdecor_state_new ::wayland_backend::libdecor_calls.libdecor_state_new
#define libdecor_state_free ::wayland_backend::libdecor_calls.libdecor_state_free
#endif
