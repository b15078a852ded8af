// Frames on Wayland through two wl_shm buffers on SDL's own wl_surface: changed pixels converted, changed rectangles damaged.
#include "sdl2_wayland_frames.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <SDL_syswm.h>

#include "bgi_canvas.h"
#include "changed_spans.h"
#include "sdl2_window.h"
#include "wayland_client.h"

namespace sdl2_backend {
namespace {

constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;
constexpr int kStride = kWidth * 4;
constexpr std::size_t kBufferBytes = static_cast<std::size_t>(kStride) * kHeight;
constexpr std::uint32_t kXrgb8888 = 1;  // wl_shm's format code; every compositor takes it
constexpr int kBuffers = 2;

// Row spans gathered into rectangles: a span joins the rectangle above it
// when that adds at most kJoinCost pixels that did not change. Each
// rectangle costs a request and a region operation in the compositor, or a
// pass of the conversion loop here, about as much as converting that many pixels.
class Rectangles {
public:
    void add(int x0, int x1, int y)
    {
        if (!open_.empty() && open_.y1 == y) {
            const int nx0 = std::min(open_.x0, x0);
            const int nx1 = std::max(open_.x1, x1);
            const int extra = (nx1 - nx0 - open_.width()) * open_.height() + (nx1 - nx0) - (x1 - x0);
            if (extra <= kJoinCost) {
                open_ = raster::Rect{nx0, open_.y0, nx1, y + 1};
                return;
            }
        }
        close();
        open_ = raster::Rect{x0, y, x1, y + 1};
    }

    // Every rectangle, once the last span is in.
    const std::vector<raster::Rect>& all()
    {
        close();
        return done_;
    }

private:
    static constexpr int kJoinCost = 64;

    void close()
    {
        if (!open_.empty()) {
            done_.push_back(open_);
            open_ = raster::Rect{};
        }
    }

    raster::Rect open_;
    std::vector<raster::Rect> done_;
};

raster::Rect unite(const raster::Rect& a, const raster::Rect& b)
{
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    return raster::Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

struct Buffer {
    void* proxy = nullptr;
    std::uint32_t* pixels = nullptr;
    bool held = false;  // attached and not yet released by the compositor: never drawn into
    // What changed in frames pushed since this buffer was last drawn into;
    // more than a few are kept as their bounding rectangle.
    std::vector<raster::Rect> stale;
};

struct Frames {
    const WaylandClient* wl = nullptr;
    void* display = nullptr;  // SDL's connection
    int fd = -1;              // its socket
    void* queue = nullptr;    // ours: nothing of SDL's is dispatched from it, nor ours from SDL's
    void* display_wrapper = nullptr;
    void* surface_wrapper = nullptr;  // SDL's surface, its new objects (frame callbacks) on our queue
    std::uint32_t surface_version = 0;
    void* registry = nullptr;
    void* shm = nullptr;
    void* pool = nullptr;
    void* memory = MAP_FAILED;
    std::array<Buffer, kBuffers> buffers;
    void* frame_callback = nullptr;  // set from the commit until that frame is on screen
    std::array<std::uint32_t, raster::kPaletteSize> colours{};
    std::vector<std::uint8_t> shown;  // the palette indices of the last frame pushed
    raster::Rect unpushed;            // changes that waited for the compositor
    bool whole = true;
    Clock::time_point deadline{};
};

Frames* frames = nullptr;

void on_global(void* data, void* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* f = static_cast<Frames*>(data);
    if (f->shm == nullptr && std::strcmp(interface, "wl_shm") == 0) {
        f->shm = f->wl->proxy_marshal_flags(registry, wayland_request::registry_bind, f->wl->shm_interface, 1u, 0u,
                                            name, "wl_shm", 1u, nullptr);
    }
}

void on_global_remove(void*, void*, std::uint32_t) {}

void on_release(void* data, void*) { static_cast<Buffer*>(data)->held = false; }

void on_frame_done(void* data, void* callback, std::uint32_t)
{
    auto* f = static_cast<Frames*>(data);
    f->wl->proxy_destroy(callback);
    f->frame_callback = nullptr;
}

WaylandHandler registry_listener[] = {reinterpret_cast<WaylandHandler>(on_global),
                                      reinterpret_cast<WaylandHandler>(on_global_remove)};
WaylandHandler buffer_listener[] = {reinterpret_cast<WaylandHandler>(on_release)};
WaylandHandler frame_listener[] = {reinterpret_cast<WaylandHandler>(on_frame_done)};

// Anonymous shared memory of `size` bytes, as a file descriptor to hand the compositor; -1 if none.
int shared_memory(std::size_t size)
{
    int fd = -1;
#if defined(__linux__) && defined(MFD_CLOEXEC)
    fd = memfd_create("seeker-frames", MFD_CLOEXEC);
#endif
    if (fd < 0) {
        // Elsewhere, or a kernel before memfd: a POSIX object, unlinked at once.
        char name[64];
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            std::snprintf(name, sizeof name, "/seeker-frames-%ld-%d", static_cast<long>(getpid()), attempt);
            fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                shm_unlink(name);
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Lets go of everything made here, in the order the protocol wants; safe on a half-made Frames.
void release(Frames& f)
{
    const WaylandClient* wl = f.wl;
    if (f.frame_callback != nullptr) {
        wl->proxy_destroy(f.frame_callback);
    }
    for (Buffer& b : f.buffers) {
        if (b.proxy != nullptr) {
            wl->proxy_marshal_flags(b.proxy, wayland_request::buffer_destroy, nullptr, wl->proxy_get_version(b.proxy),
                                    kMarshalDestroy);
        }
    }
    if (f.pool != nullptr) {
        wl->proxy_marshal_flags(f.pool, wayland_request::shm_pool_destroy, nullptr, wl->proxy_get_version(f.pool),
                                kMarshalDestroy);
    }
    if (f.shm != nullptr) {
        wl->proxy_destroy(f.shm);  // version 1 has no release request
    }
    if (f.registry != nullptr) {
        wl->proxy_destroy(f.registry);
    }
    if (f.surface_wrapper != nullptr) {
        wl->proxy_wrapper_destroy(f.surface_wrapper);
    }
    if (f.display_wrapper != nullptr) {
        wl->proxy_wrapper_destroy(f.display_wrapper);
    }
    if (f.queue != nullptr) {
        wl->event_queue_destroy(f.queue);  // after every proxy on it, or libwayland complains
    }
    if (f.memory != MAP_FAILED) {
        munmap(f.memory, kBufferBytes * kBuffers);
    }
    wl->display_flush(f.display);
}

// At exit, before SDL_Quit closes the surface and the connection under them.
void release_at_exit()
{
    if (frames != nullptr) {
        release(*frames);
        frames = nullptr;
    }
}

// Everything but the surface: the registry, wl_shm, the pool and its buffers,
// all on our queue; true once the compositor has taken them.
bool make_buffers(Frames& f, void* surface)
{
    const WaylandClient* wl = f.wl;
    f.queue = wl->display_create_queue(f.display);
    f.display_wrapper = f.queue != nullptr ? wl->proxy_create_wrapper(f.display) : nullptr;
    f.surface_wrapper = f.queue != nullptr ? wl->proxy_create_wrapper(surface) : nullptr;
    if (f.display_wrapper == nullptr || f.surface_wrapper == nullptr) {
        return false;
    }
    wl->proxy_set_queue(f.display_wrapper, f.queue);
    wl->proxy_set_queue(f.surface_wrapper, f.queue);
    f.surface_version = wl->proxy_get_version(f.surface_wrapper);
    f.registry = wl->proxy_marshal_flags(f.display_wrapper, wayland_request::display_get_registry,
                                         wl->registry_interface, wl->proxy_get_version(f.display_wrapper), 0u, nullptr);
    if (f.registry == nullptr || wl->proxy_add_listener(f.registry, registry_listener, &f) != 0 ||
        wl->display_roundtrip_queue(f.display, f.queue) < 0 || f.shm == nullptr) {
        return false;
    }
    const int fd = shared_memory(kBufferBytes * kBuffers);
    if (fd < 0) {
        return false;
    }
    f.memory = mmap(nullptr, kBufferBytes * kBuffers, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // libwayland sends a copy of the descriptor: ours can go once the request is made.
    f.pool = f.memory != MAP_FAILED
                 ? wl->proxy_marshal_flags(f.shm, wayland_request::shm_create_pool, wl->shm_pool_interface,
                                           wl->proxy_get_version(f.shm), 0u, nullptr, fd,
                                           static_cast<std::int32_t>(kBufferBytes * kBuffers))
                 : nullptr;
    close(fd);
    if (f.pool == nullptr) {
        return false;
    }
    for (int i = 0; i < kBuffers; ++i) {
        Buffer& b = f.buffers[static_cast<std::size_t>(i)];
        const std::size_t offset = kBufferBytes * static_cast<std::size_t>(i);
        b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(f.memory) + offset);
        b.proxy = wl->proxy_marshal_flags(f.pool, wayland_request::shm_pool_create_buffer, wl->buffer_interface,
                                          wl->proxy_get_version(f.pool), 0u, nullptr,
                                          static_cast<std::int32_t>(offset), kWidth, kHeight, kStride, kXrgb8888);
        if (b.proxy == nullptr || wl->proxy_add_listener(b.proxy, buffer_listener, &b) != 0) {
            return false;
        }
    }
    // A round trip: a compositor that refused any of it has ended the connection by now.
    return wl->display_roundtrip_queue(f.display, f.queue) >= 0 && wl->display_get_error(f.display) == 0;
}

// The 16 colours as wl_shm's XRGB8888 pixels: bytes B, G, R, X in memory, whatever this machine's byte order.
void make_colours(Frames& f)
{
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        const raster::Rgb c = raster::kPalette[static_cast<std::size_t>(i)];
        const std::uint8_t bytes[4] = {c.b, c.g, c.r, 0xFF};
        std::memcpy(&f.colours[static_cast<std::size_t>(i)], bytes, sizeof bytes);
    }
}

Buffer* free_buffer(Frames& f)
{
    for (Buffer& b : f.buffers) {
        if (!b.held) {
            return &b;
        }
    }
    return nullptr;
}

bool readable_now(int fd)
{
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, 0) > 0;
}

// Handles our queue's events until a push may go (the last frame is on
// screen and a buffer is free), reading the connection while it waits, up
// to the frame's deadline. Events for SDL read on the way stay queued for
// SDL. A broken connection ends the program as a lost display does.
bool wait_for_turn(Frames& f)
{
    const WaylandClient* wl = f.wl;
    bool last_look = false;
    for (;;) {
        if (wl->display_dispatch_queue_pending(f.display, f.queue) < 0) {
            display_lost();
        }
        if (f.frame_callback == nullptr && free_buffer(f) != nullptr) {
            return true;
        }
        if (last_look) {
            return false;
        }
        if (wl->display_prepare_read_queue(f.display, f.queue) != 0) {
            continue;  // our queue already holds events: handle them first
        }
        wl->display_flush(f.display);
        Woken woken = wait_readable_until(f.fd, f.deadline);
        if (woken == Woken::deadline) {
            // The wait is over: only what has already arrived still counts.
            last_look = true;
            woken = readable_now(f.fd) ? Woken::readable : Woken::deadline;
        }
        if (woken == Woken::readable) {
            if (wl->display_read_events(f.display) < 0) {
                display_lost();
            }
        } else {
            wl->display_cancel_read(f.display);
            last_look = true;
        }
    }
}

void draw(const Frames& f, Buffer& b, const raster::Rect& r)
{
    for (int y = r.y0; y < r.y1; ++y) {
        const std::uint8_t* from = &f.shown[static_cast<std::size_t>(y) * kWidth];
        std::uint32_t* to = b.pixels + static_cast<std::ptrdiff_t>(y) * kWidth;
        for (int x = r.x0; x < r.x1; ++x) {
            to[x] = f.colours[from[x]];
        }
    }
}

void mark_stale(Buffer& b, const std::vector<raster::Rect>& changed)
{
    constexpr std::size_t kMostKept = 16;
    b.stale.insert(b.stale.end(), changed.begin(), changed.end());
    if (b.stale.size() > kMostKept) {
        raster::Rect all;
        for (const raster::Rect& r : b.stale) {
            all = unite(all, r);
        }
        b.stale.assign(1, all);
    }
}

}  // namespace

bool wayland_frames_start(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const WaylandClient* wl = loaded_wayland_client();
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND ||
        info.info.wl.display == nullptr || info.info.wl.surface == nullptr || wl == nullptr ||
        wl->proxy_marshal_flags == nullptr) {
        return false;
    }
    auto* f = new Frames;
    f->wl = wl;
    f->display = info.info.wl.display;
    f->fd = wl->display_get_fd(f->display);
    if (!make_buffers(*f, info.info.wl.surface)) {
        release(*f);
        delete f;
        return false;
    }
    make_colours(*f);
    f->shown.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
    frames = f;  // lives to the end of the process
    std::atexit(release_at_exit);
    return true;
#else
    static_cast<void>(window);  // an SDL built without Wayland
    return false;
#endif
}

bool wayland_frames_active() { return frames != nullptr; }

void wayland_frames_deadline(Clock::time_point deadline)
{
    if (frames != nullptr) {
        frames->deadline = deadline;
    }
}

void wayland_frames_whole()
{
    if (frames != nullptr) {
        frames->whole = true;
    }
}

void wayland_frames_show(raster::Rect changed)
{
    Frames& f = *frames;
    const WaylandClient* wl = f.wl;
    f.unpushed = unite(f.unpushed, changed);
    if (!wait_for_turn(f)) {
        return;  // the compositor is behind (or shows nothing): the changes go with a later push
    }
    Buffer& b = *free_buffer(f);
    const bool whole = f.whole;
    const raster::Rect area = whole ? raster::Rect{0, 0, kWidth, kHeight} : f.unpushed;
    f.unpushed = raster::Rect{};
    f.whole = false;
    Rectangles spans;
    bgi::update_shown(bgi::canvas(), f.shown, area, whole, [&spans](int x0, int x1, int y) { spans.add(x0, x1, y); });
    const std::vector<raster::Rect>& pushed = spans.all();
    if (pushed.empty()) {
        return;  // the same picture: nothing to send
    }
    // This buffer lacks what went out in the other one since it was last drawn into.
    for (const raster::Rect& r : b.stale) {
        draw(f, b, r);
    }
    b.stale.clear();
    for (const raster::Rect& r : pushed) {
        draw(f, b, r);
    }
    for (Buffer& other : f.buffers) {
        if (&other != &b) {
            mark_stale(other, pushed);
        }
    }
    const bool by_buffer = f.surface_version >= wayland_request::surface_damage_buffer_since;
    for (const raster::Rect& r : pushed) {
        // At scale 1 with no transform, as SDL leaves this window, buffer and surface coordinates agree.
        wl->proxy_marshal_flags(f.surface_wrapper,
                                by_buffer ? wayland_request::surface_damage_buffer : wayland_request::surface_damage,
                                nullptr, f.surface_version, 0u, r.x0, r.y0, r.width(), r.height());
    }
    wl->proxy_marshal_flags(f.surface_wrapper, wayland_request::surface_attach, nullptr, f.surface_version, 0u,
                            b.proxy, 0, 0);
    f.frame_callback = wl->proxy_marshal_flags(f.surface_wrapper, wayland_request::surface_frame,
                                               wl->callback_interface, f.surface_version, 0u, nullptr);
    if (f.frame_callback != nullptr) {
        wl->proxy_add_listener(f.frame_callback, frame_listener, &f);
    }
    wl->proxy_marshal_flags(f.surface_wrapper, wayland_request::surface_commit, nullptr, f.surface_version, 0u);
    b.held = true;
    wl->display_flush(f.display);  // a full socket (EAGAIN) is flushed by SDL's next pump
}

}  // namespace sdl2_backend
