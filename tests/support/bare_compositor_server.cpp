// Test support: a Wayland compositor that offers surfaces, shared memory, a seat and an output, but no xdg-shell.
//
// Usage: bare_compositor_server SOCKET   (in XDG_RUNTIME_DIR; it runs until killed)
// It shows nothing: a client can bind its globals and is sent what a real
// compositor sends on binding (the shm formats, the seat's keyboard, the
// output's mode, scale and done); every request is taken and ignored.
#include <cstdint>
#include <cstdio>

#include <wayland-server.h>

namespace {

// Takes any request of any interface and does nothing with it.
int ignore_request(const void*, void*, std::uint32_t, const wl_message*, wl_argument*) { return 0; }

wl_resource* bind_resource(wl_client* client, const wl_interface* interface, std::uint32_t version, std::uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return nullptr;
    }
    wl_resource_set_dispatcher(resource, ignore_request, nullptr, nullptr, nullptr);
    return resource;
}

void bind_compositor(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    bind_resource(client, &wl_compositor_interface, version, id);
}

void bind_shm(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    if (wl_resource* shm = bind_resource(client, &wl_shm_interface, version, id)) {
        wl_shm_send_format(shm, WL_SHM_FORMAT_XRGB8888);
        wl_shm_send_format(shm, WL_SHM_FORMAT_ARGB8888);
    }
}

void bind_seat(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    if (wl_resource* seat = bind_resource(client, &wl_seat_interface, version, id)) {
        wl_seat_send_capabilities(seat, WL_SEAT_CAPABILITY_KEYBOARD);
    }
}

void bind_output(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    wl_resource* output = bind_resource(client, &wl_output_interface, version, id);
    if (output == nullptr) {
        return;
    }
    wl_output_send_geometry(output, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "seeker", "bare",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, 640, 480, 60000);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) {
        wl_output_send_scale(output, 1);
    }
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) {
        wl_output_send_done(output);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_compositor_server SOCKET\n");
        return 2;
    }
    wl_display* display = wl_display_create();
    if (display == nullptr || wl_display_add_socket(display, argv[1]) != 0) {
        std::fprintf(stderr, "bare_compositor_server: cannot listen on %s\n", argv[1]);
        return 1;
    }
    wl_global_create(display, &wl_compositor_interface, 4, nullptr, bind_compositor);
    wl_global_create(display, &wl_shm_interface, 1, nullptr, bind_shm);
    wl_global_create(display, &wl_seat_interface, 5, nullptr, bind_seat);
    wl_global_create(display, &wl_output_interface, 2, nullptr, bind_output);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
