// Benchmark floor: the least a Wayland client does to show the seeker's first frame (wl_shm and xdg-shell, as weston's simple-shm).
//
// Not part of the product, and a first frame only: one registry round trip
// binding the compositor, wl_shm and xdg_wm_base; the surface made a
// toplevel and committed bare; at its first configure, one shared-memory
// buffer holding the frame attached and committed. It then answers pings
// until the compositor closes it or goes away. It draws the seeker's first
// frame (scene.h) in pixels of its own.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wayland-client.h>

#include "scene.h"
#include "xdg-shell-client-protocol.h"

namespace floor_wayland {

using scene::kHeight;
using scene::kWidth;

struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    bool configured = false;
    bool closed = false;
};

void fail(const char* why)
{
    std::fprintf(stderr, "floor_wayland: %s\n", why);
    std::exit(1);
}

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* c = static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c->wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
}

void global_remove(void*, wl_registry*, std::uint32_t) {}

void ping(void*, xdg_wm_base* wm_base, std::uint32_t serial) { xdg_wm_base_pong(wm_base, serial); }

void configure(void* data, xdg_surface* xdg, std::uint32_t serial)
{
    xdg_surface_ack_configure(xdg, serial);
    static_cast<Client*>(data)->configured = true;
}

void toplevel_configure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}

void toplevel_close(void* data, xdg_toplevel*) { static_cast<Client*>(data)->closed = true; }

void toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}

void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}

const wl_registry_listener kRegistry{global, global_remove};
const xdg_wm_base_listener kWmBase{ping};
const xdg_surface_listener kSurface{configure};
const xdg_toplevel_listener kToplevel{toplevel_configure, toplevel_close, toplevel_bounds, toplevel_capabilities};

// The frame in a fresh shared-memory buffer: fresh pages read as zero, black in XRGB8888.
wl_buffer* frame_buffer(const Client& c)
{
    constexpr int kStride = kWidth * 4;
    constexpr int kSize = kStride * kHeight;
    const int fd = memfd_create("floor_wayland", MFD_CLOEXEC);
    void* pixels = fd >= 0 && ftruncate(fd, kSize) == 0
                       ? mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (pixels == MAP_FAILED) {
        fail("no shared memory for the buffer");
    }
    scene::Loop loop;
    loop.aim();
    scene::draw(loop, static_cast<std::uint32_t*>(pixels), kWidth, 0xFFFFFFFFu);
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, kSize);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, kStride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}  // namespace floor_wayland

int main()
{
    using namespace floor_wayland;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        fail("no Wayland compositor at WAYLAND_DISPLAY");
    }
    Client c;
    wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &c);
    wl_display_roundtrip(display);
    if (c.compositor == nullptr || c.shm == nullptr || c.wm_base == nullptr) {
        fail("the compositor offers no wl_compositor, wl_shm or xdg_wm_base");
    }
    xdg_wm_base_add_listener(c.wm_base, &kWmBase, &c);
    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdg = xdg_wm_base_get_xdg_surface(c.wm_base, c.surface);
    xdg_surface_add_listener(c.xdg, &kSurface, &c);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(c.xdg);
    xdg_toplevel_add_listener(toplevel, &kToplevel, &c);
    xdg_toplevel_set_title(toplevel, "Seeker Wayland floor");
    wl_surface_commit(c.surface);
    while (!c.configured && wl_display_dispatch(display) != -1) {
    }
    wl_surface_attach(c.surface, frame_buffer(c), 0, 0);
    wl_surface_damage(c.surface, 0, 0, kWidth, kHeight);
    wl_surface_commit(c.surface);
    while (!c.closed && wl_display_dispatch(display) != -1) {
    }
    return c.closed ? 0 : 1;
}

// xdg-shell's interfaces as wayland-scanner writes them, compiled here as C++:
// the header above declared them inside extern "C", so they keep C names and
// external linkage. Their definitions ask for hidden visibility, which those
// declarations did not: harmless in a program.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wattributes"
#endif
#include "xdg-shell-protocol.c"
