// Frames on Wayland: two wl_shm buffers in one pool at the window's scale, only the changed pixels' blocks filled and damaged.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "wayland_libraries.h"

#include "changed_spans.h"
#include "wayland_parts.h"

namespace wayland_backend {
namespace {

constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;
constexpr int kBytes = 4;  // XRGB8888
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

struct Buffer {
    wl_buffer* buffer = nullptr;
    char* pixels = nullptr;
    bool held = false;  // attached and not yet released by the compositor: never drawn into
    // As made: every byte zero, which shows black (XRGB8888 ignores the X
    // byte), so its first drawing writes only the pixels of other colours.
    bool blank = true;
    // What changed in frames pushed since this buffer was last drawn into;
    // more than a few are kept as their bounding rectangle.
    std::vector<raster::Rect> stale;
};

struct Frames {
    wl_display* display = nullptr;
    wl_shm* shm = nullptr;
    wl_surface* surface = nullptr;
    std::array<Buffer, kBuffers> buffers;
    void* memory = nullptr;  // both buffers' pixels, mapped
    std::size_t memory_bytes = 0;
    BufferScale scale;                      // the buffers' size and the blocks in them
    std::optional<BufferScale> refused;     // a scale whose buffers could not be made: not asked again
    int surface_buffer_scale = 1;           // the buffer scale last sent with a commit (a new surface's is 1)
    wl_callback* frame_callback = nullptr;  // set from the commit until that frame is on screen
    unsigned char colours[raster::kPaletteSize][kBytes] = {};
    bool black[raster::kPaletteSize] = {};  // the colours a blank buffer already shows
    std::vector<std::uint8_t> shown;        // the palette indices of the last frame pushed
    const raster::Canvas* canvas = nullptr;
    raster::Rect unpushed;    // changes that wait for the compositor
    bool whole = true;        // the next push converts and damages everything (the first one)
    bool pushed_any = false;  // the window's first (black) frame has been committed
};

Frames frames;

void on_release(void* data, wl_buffer*) { static_cast<Buffer*>(data)->held = false; }

const wl_buffer_listener buffer_listener{on_release};

void on_frame_done(void*, wl_callback* callback, std::uint32_t)
{
    wl_callback_destroy(callback);
    frames.frame_callback = nullptr;
}

const wl_callback_listener frame_listener{on_frame_done};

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

// The 16 colours as wl_shm's XRGB8888 pixels: bytes B, G, R, X in memory, whatever this machine's byte order.
void make_colours()
{
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        const raster::Rgb c = raster::kPalette[static_cast<std::size_t>(i)];
        const unsigned char bytes[kBytes] = {c.b, c.g, c.r, 0xFF};
        std::memcpy(frames.colours[i], bytes, sizeof bytes);
        frames.black[i] = c.r == 0 && c.g == 0 && c.b == 0;
    }
}

Buffer* free_buffer()
{
    for (Buffer& b : frames.buffers) {
        if (!b.held) {
            return &b;
        }
    }
    return nullptr;
}

// The canvas rectangle `r` into the buffer: each pixel as its block of device pixels.
void draw(Buffer& b, const raster::Rect& r)
{
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(frames.scale.pixels.device_width()) * kBytes;
    for (int y = r.y0; y < r.y1; ++y) {
        const std::uint8_t* row = &frames.shown[static_cast<std::size_t>(y) * kWidth];
        bgi::fill_blocks<kBytes>(row, r.x0, r.x1, y, frames.scale.pixels, frames.colours, b.pixels, stride);
    }
}

// The whole shown picture into a blank buffer: its runs of pixels that are not black alone.
void draw_over_black(Buffer& b)
{
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(frames.scale.pixels.device_width()) * kBytes;
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* row = &frames.shown[static_cast<std::size_t>(y) * kWidth];
        for (int x0 = 0; x0 < kWidth;) {
            if (frames.black[row[x0] % raster::kPaletteSize]) {
                ++x0;
                continue;
            }
            int x1 = x0 + 1;
            while (x1 < kWidth && !frames.black[row[x1] % raster::kPaletteSize]) {
                ++x1;
            }
            bgi::fill_blocks<kBytes>(row, x0, x1, y, frames.scale.pixels, frames.colours, b.pixels, stride);
            x0 = x1;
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
            all = all.united(r);
        }
        b.stale.assign(1, all);
    }
}

// Makes both buffers at `scale` in a new pool: false, with `why` set and
// nothing changed, when their shared memory cannot be had. The buffers they
// replace are destroyed, held or not: the compositor keeps what it shows of
// them, and nothing here writes into their memory again.
bool make_buffers(const BufferScale& scale, std::string& why)
{
    const int stride = scale.pixels.device_width() * kBytes;
    const std::size_t buffer_bytes =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(scale.pixels.device_height());
    const std::size_t bytes = buffer_bytes * kBuffers;
    const int fd = shared_memory(bytes);
    void* memory = fd >= 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (memory == MAP_FAILED) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        why = "no shared memory for its frames (" + std::string(std::strerror(error)) + ")";
        return false;
    }
    for (Buffer& b : frames.buffers) {
        if (b.buffer != nullptr) {
            wl_buffer_destroy(b.buffer);  // a release still on its way is dropped with it
        }
        b = Buffer{};
    }
    if (frames.memory != nullptr) {
        munmap(frames.memory, frames.memory_bytes);
    }
    frames.memory = memory;
    frames.memory_bytes = bytes;
    // libwayland sends a copy of the descriptor: ours can go once the request is made.
    wl_shm_pool* pool = wl_shm_create_pool(frames.shm, fd, static_cast<std::int32_t>(bytes));
    close(fd);
    for (int i = 0; i < kBuffers; ++i) {
        Buffer& b = frames.buffers[static_cast<std::size_t>(i)];
        const std::size_t offset = buffer_bytes * static_cast<std::size_t>(i);
        b.pixels = static_cast<char*>(memory) + offset;
        b.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(offset), scale.pixels.device_width(),
                                             scale.pixels.device_height(), stride,
                                             WL_SHM_FORMAT_XRGB8888);  // every compositor takes it
        wl_buffer_add_listener(b.buffer, &buffer_listener, &b);
    }
    wl_shm_pool_destroy(pool);  // the buffers keep the memory in the compositor
    frames.scale = scale;
    frames.whole = true;  // new buffers hold nothing yet
    return true;
}

// A new scale counts as a change: its buffers wait for the compositor as any push does.
bool rescaled()
{
    const BufferScale wanted = scale_wanted();
    return wanted != frames.scale && (!frames.refused || wanted != *frames.refused);
}

}  // namespace

bool push_start(const Globals& g, wl_surface* surface, std::string& why)
{
    frames.display = g.display;
    frames.shm = g.shm;
    frames.surface = surface;
    if (!make_buffers(scale_wanted(), why)) {
        return false;
    }
    frames.shown.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
    make_colours();
    return true;
}

void push_show(const raster::Canvas& canvas, raster::Rect changed)
{
    frames.canvas = &canvas;
    frames.unpushed = frames.unpushed.united(changed);
    push_when_ready();
}

bool push_waiting() { return frames.canvas != nullptr && (!frames.unpushed.empty() || frames.whole || rescaled()); }

void push_when_ready()
{
    // The last frame not yet on screen, or both buffers held: the changes wait
    // for the compositor, which tells in the connection's events (read by the
    // wait), so a window it does not show costs no pushes at all.
    if (frames.canvas == nullptr || frames.frame_callback != nullptr ||
        (frames.unpushed.empty() && !frames.whole && !rescaled())) {
        return;
    }
    if (rescaled()) {
        // New buffers at the new size, and the whole canvas into them. Where
        // their memory cannot be had, the old ones go on (the compositor
        // scales them) until the scale changes again.
        std::string why;
        const BufferScale wanted = scale_wanted();
        if (!make_buffers(wanted, why)) {
            frames.refused = wanted;
        }
    }
    Buffer* free = free_buffer();
    if (free == nullptr) {
        return;
    }
    Buffer& b = *free;
    const bool whole = frames.whole;
    const raster::Rect area = whole ? raster::Rect{0, 0, kWidth, kHeight} : frames.unpushed;
    frames.unpushed = raster::Rect{};
    frames.whole = false;
    Rectangles spans;
    // A whole push sends every pixel, changed or not: new buffers hold nothing of the shown picture.
    bgi::update_shown(*frames.canvas, frames.shown, area, whole,
                      [&spans](int x0, int x1, int y) { spans.add(x0, x1, y); });
    const std::vector<raster::Rect>& pushed = spans.all();
    if (pushed.empty()) {
        return;  // the same picture: nothing to send
    }
    if (b.blank) {
        // New shared memory is zero, black already: a new window's black
        // frame writes nothing, and at a new scale only the circle and the
        // target are written.
        draw_over_black(b);
        b.blank = false;
    } else {
        // This buffer lacks what went out in the other one since it was last drawn into.
        for (const raster::Rect& r : b.stale) {
            draw(b, r);
        }
        for (const raster::Rect& r : pushed) {
            draw(b, r);
        }
    }
    b.stale.clear();
    for (Buffer& other : frames.buffers) {
        if (&other != &b) {
            mark_stale(other, pushed);
        }
    }
    const bool by_buffer = wl_surface_get_version(frames.surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
    for (const raster::Rect& r : pushed) {
        // In the buffer: the rectangle's blocks. In the surface (the buffer
        // scaled by its scale or the viewport to 640x480): the canvas rectangle itself.
        if (by_buffer) {
            const raster::Rect d = frames.scale.pixels.device_rect(r);
            wl_surface_damage_buffer(frames.surface, d.x0, d.y0, d.width(), d.height());
        } else {
            wl_surface_damage(frames.surface, r.x0, r.y0, r.width(), r.height());
        }
    }
    if (frames.scale.buffer_scale != frames.surface_buffer_scale) {
        // Applied with this commit, together with the buffer of that scale.
        wl_surface_set_buffer_scale(frames.surface, frames.scale.buffer_scale);
        frames.surface_buffer_scale = frames.scale.buffer_scale;
    }
    wl_surface_attach(frames.surface, b.buffer, 0, 0);
    // The black window asks for no callback, so the first frame drawn goes
    // out at once in the other buffer and the compositor's first repaint
    // shows it; every frame from then on waits for the one before it.
    if (frames.pushed_any) {
        frames.frame_callback = wl_surface_frame(frames.surface);
        wl_callback_add_listener(frames.frame_callback, &frame_listener, nullptr);
    }
    frames.pushed_any = true;
    wl_surface_commit(frames.surface);
    b.held = true;
    // A full socket (EAGAIN) is flushed by the wait; a broken one is found there too.
    wl_display_flush(frames.display);
}

}  // namespace wayland_backend
