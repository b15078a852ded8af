// The frame's push on X11: one image request a frame, sent without waiting for the server.
//
// Two images, each the window's size (the canvas at the desktop's scale,
// each canvas pixel a block of device pixels), are filled in turn, and the
// frame's changed rectangle (its blocks) goes out
// in one request (XShmPutImage where the server shares this machine's
// memory, XPutImage elsewhere), so the server shows the frame whole, between
// two other requests (a plain image too big for one request goes out with
// the server held). Each push is acknowledged by an event: the server's
// completion event after XShmPutImage, or a message to our own hidden window
// sent right after XPutImage. An image is filled again only once its last
// push was acknowledged, which bounds the frames in flight to two: at 20 ms a
// frame, a server answering within 40 ms never makes a push wait, and one
// that stops answering gets no pile of frames.
//
// Memory: each image records the palette index of every canvas pixel whose
// block it holds, and the window's record says what the window shows; the
// records are the canvas's size whatever the scale. All three records and a
// plain image's pixels live in fresh anonymous pages, as a shared segment's
// pixels do, and fresh pages read as zero: pixel value 0, palette index 0,
// black. Where black's pixel is 0 (any TrueColor visual), an image starts
// known to hold black everywhere, so a frame writes only the pixels that are
// not black. A page costs memory once it is touched, read or written (a read
// of a fresh page counts too on some kernels), so a record is read only in
// the rows that ever held anything but black.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "changed_spans.h"
#include "pixel_format.h"
#include "pixel_scale.h"
#include "x11_window.h"

namespace x11_backend {
namespace {

// The canvas, in canvas pixels: what the records cover. The images and the
// window are pixel_scale()'s device size.
constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;
constexpr std::uint8_t kUnknown = 0xFF;  // no palette index: the pixel is not known

constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

// Fresh anonymous pages, all zero, for as long as the process lives: none
// costs memory before it is written. Null when there is no memory.
void* fresh_pages(std::size_t size)
{
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

// Palette indices, one a canvas pixel (kPixels of them), in fresh pages. Rows
// outside [top, bottom) are black and never touched: their bytes are still 0.
struct Record {
    std::uint8_t* pixels = nullptr;
    int top = 0;
    int bottom = 0;
};

const std::uint8_t kBlackRow[kWidth] = {};

// bgi::update_shown on a record: a row outside its bound is compared with
// black, and joins the bound only where the canvas has something else there.
template <typename Span>
raster::Rect update_record(const raster::Canvas& canvas, Record& record, raster::Rect r, bool everything, Span&& span)
{
    raster::Rect changed;
    for (int y = std::max(r.y0, 0); y < std::min(r.y1, kHeight); ++y) {
        const raster::Rect row{r.x0, y, r.x1, y + 1};
        raster::Rect row_changed;
        const std::uint8_t* src = &canvas.pixels()[static_cast<std::size_t>(y) * kWidth];
        const int x0 = std::max(r.x0, 0);
        const int x1 = std::min(r.x1, kWidth);
        if ((y < record.top || y >= record.bottom) && bgi::first_difference(src, kBlackRow, x0, x1) == x1) {
            if (!everything || x0 >= x1) {
                continue;  // black, as the record holds
            }
            row_changed = raster::Rect{x0, y, x1, y + 1};
            span(x0, x1, y);
        } else {
            if (record.top >= record.bottom) {
                record.top = y;
                record.bottom = y + 1;
            }
            record.top = std::min(record.top, y);
            record.bottom = std::max(record.bottom, y + 1);
            row_changed = bgi::update_shown(canvas, record.pixels, row, everything, span);
            if (row_changed.empty()) {
                continue;
            }
        }
        changed = changed.empty() ? row_changed
                                  : raster::Rect{std::min(changed.x0, row_changed.x0), changed.y0,
                                                 std::max(changed.x1, row_changed.x1), y + 1};
    }
    return changed;
}

struct Image {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool attached = false;  // the server attached the segment
    // The palette indices the image holds, one a canvas pixel's block
    // (kPixels of them), kUnknown where it holds none yet. Starts as black
    // where black's pixel is 0.
    Record held;
    bool in_flight = false;  // pushed, and not acknowledged yet: the server may still read it
};

Image images[2];
int next_image = 0;
bool shared = false;
int completion_event = -1;  // the MIT-SHM completion's event type
Window acknowledger = 0;    // our hidden window: messages to it acknowledge plain pushes
GC gc = nullptr;

// Each palette colour as the image stores a pixel: its bytes, in the image's byte order.
int bytes_per_pixel = 0;
unsigned char pixel_bytes[raster::kPaletteSize][4] = {};
unsigned long black_pixel = 0;  // black as the window's pixel value

// What the window shows, as palette indices (kPixels of them), and whether
// it still shows it. Unknown while lost: the next push sends every pixel.
Record window_holds;
bool window_lost = true;
unsigned long whole_sent = 0;  // the request number of the last whole frame's push
const raster::Canvas* last_shown = nullptr;

void make_pixels(const XImage* image, const Visual* visual)
{
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        const std::uint32_t p = bgi::pixel_value(raster::kPalette[static_cast<std::size_t>(i)], visual->red_mask,
                                                 visual->green_mask, visual->blue_mask);
        if (i == 0) {
            black_pixel = p;
        }
        for (int b = 0; b < bytes_per_pixel; ++b) {
            const int shift = 8 * (image->byte_order == LSBFirst ? b : bytes_per_pixel - 1 - b);
            pixel_bytes[i][b] = static_cast<unsigned char>(p >> shift);
        }
    }
}

// Whether the server shares this machine's memory: a local socket. A server
// reached through TCP (ssh -X, a remote display) may be on another machine,
// where a segment of the same number would be someone else's memory.
bool server_is_local(Display* d)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(ConnectionNumber(d), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

// The image in a shared segment, whose attach is sent; false when no
// segment can be made. Whether the server took it is known after a round trip.
bool make_shared(Image& i, Visual* visual, int depth)
{
    Display* d = display();
    const bgi::PixelScale& scale = pixel_scale();
    i.image =
        XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &i.segment,
                        static_cast<unsigned>(scale.device_width()), static_cast<unsigned>(scale.device_height()));
    if (i.image == nullptr) {
        return false;
    }
    const std::size_t size =
        static_cast<std::size_t>(i.image->bytes_per_line) * static_cast<std::size_t>(i.image->height);
    i.segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (i.segment.shmid < 0) {
        return false;
    }
    void* memory = shmat(i.segment.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(i.segment.shmid, IPC_RMID, nullptr);
        return false;
    }
    i.segment.shmaddr = i.image->data = static_cast<char*>(memory);
    i.segment.readOnly = True;
    i.attached = XShmAttach(d, &i.segment) != False;
    return i.attached;
}

// Both images in shared segments the server attached; false when it did not
// take one. The attaches' answers come as errors, if any: one round trip for both.
bool make_both_shared(Visual* visual, int depth)
{
    Display* d = display();
    const unsigned long first_attach = NextRequest(d);
    bool sent = true;
    for (Image& i : images) {
        sent = sent && make_shared(i, visual, depth);
    }
    XSync(d, False);
    for (Image& i : images) {
        if (i.segment.shmaddr != nullptr) {
            // Freed once both the server and this process let go of it, however the process ends.
            shmctl(i.segment.shmid, IPC_RMID, nullptr);
        }
    }
    // Only the attaches were sent since first_attach: a refusal is one of
    // theirs. Each image whose attach was sent stays marked attached, so
    // giving up detaches it; the server refuses (unprinted) the detach of
    // one it never attached.
    return sent && last_refused_request() < first_attach;
}

// What a shared image left behind once shared memory is given up: the
// server's attachment, our mapping (the segment then goes), the XImage.
void discard_shared(Image& i)
{
    if (i.attached) {
        XShmDetach(display(), &i.segment);
    }
    if (i.segment.shmaddr != nullptr) {
        shmdt(i.segment.shmaddr);
    }
    if (i.image != nullptr) {
        i.image->data = nullptr;  // the segment's memory, not the image's own
        XDestroyImage(i.image);
    }
    i.image = nullptr;
    i.segment = XShmSegmentInfo{};
    i.attached = false;
}

bool make_plain(Image& i, Visual* visual, int depth)
{
    const bgi::PixelScale& scale = pixel_scale();
    i.image =
        XCreateImage(display(), visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                     static_cast<unsigned>(scale.device_width()), static_cast<unsigned>(scale.device_height()), 32, 0);
    if (i.image == nullptr) {
        return false;
    }
    // Zero, as a fresh segment is; the image never frees it (XDestroyImage is never called on it).
    i.image->data = static_cast<char*>(
        fresh_pages(static_cast<std::size_t>(i.image->bytes_per_line) * static_cast<std::size_t>(i.image->height)));
    return i.image->data != nullptr;
}

// Converts one row span of the canvas into the image: its blocks, every
// device row of them.
void convert(const raster::Canvas& canvas, XImage* image, int x0, int x1, int y)
{
    const std::uint8_t* from = &canvas.pixels()[static_cast<std::size_t>(y) * kWidth];
    const bgi::PixelScale& scale = pixel_scale();
    const std::ptrdiff_t stride = image->bytes_per_line;
    switch (bytes_per_pixel) {
    case 4:
        bgi::fill_blocks<4>(from, x0, x1, y, scale, pixel_bytes, image->data, stride);
        break;
    case 3:
        bgi::fill_blocks<3>(from, x0, x1, y, scale, pixel_bytes, image->data, stride);
        break;
    case 2:
        bgi::fill_blocks<2>(from, x0, x1, y, scale, pixel_bytes, image->data, stride);
        break;
    default:
        bgi::fill_blocks<1>(from, x0, x1, y, scale, pixel_bytes, image->data, stride);
        break;
    }
}

// Sends the canvas inside `changed` through the next image in turn.
void put(const raster::Canvas& canvas, raster::Rect changed)
{
    Display* d = display();
    const int which = next_image;
    next_image = 1 - next_image;
    Image& i = images[which];
    while (i.in_flight) {
        wait_for_event();  // the server still reads this image: two frames back, not answered yet
    }
    if (changed.x0 == 0 && changed.y0 == 0 && changed.x1 == kWidth && changed.y1 == kHeight) {
        whole_sent = NextRequest(d);  // a split image's first band: the server held for the rest
    }
    // Only the pixels where this image differs from the canvas, inside the changed rectangle.
    update_record(canvas, i.held, changed, false,
                  [&i, &canvas](int x0, int x1, int y) { convert(canvas, i.image, x0, x1, y); });
    // The rectangle's blocks, in the window's device pixels.
    const raster::Rect blocks = pixel_scale().device_rect(changed);
    const auto w = static_cast<unsigned>(blocks.width());
    const auto h = static_cast<unsigned>(blocks.height());
    if (shared) {
        XShmPutImage(d, window(), gc, i.image, blocks.x0, blocks.y0, blocks.x0, blocks.y0, w, h, True);
    } else {
        // Xlib splits an image bigger than one request (256 KiB at most,
        // whatever the server takes) into bands, one request each: another
        // client could see the window between two of them. The server, held
        // for the bands alone, shows the frame whole. A frame's rectangle is
        // small, so at scale 1 only a whole repaint takes this; at a higher
        // scale its blocks are scale x scale times the bytes, and a large
        // frame's rectangle may take it too.
        const long row_bytes = (static_cast<long>(w) * i.image->bits_per_pixel + 31) / 32 * 4;
        const long one_request = std::min(65536L, XMaxRequestSize(d)) * 4 - 64;
        const bool split = row_bytes * static_cast<long>(h) > one_request;
        if (split) {
            XGrabServer(d);
        }
        XPutImage(d, window(), gc, i.image, blocks.x0, blocks.y0, blocks.x0, blocks.y0, w, h);
        if (split) {
            XUngrabServer(d);
        }
        // Sent after the image, so it comes back once the server has handled it.
        XEvent note{};
        note.xclient.type = ClientMessage;
        note.xclient.window = acknowledger;
        note.xclient.format = 32;
        note.xclient.data.l[0] = which;
        XSendEvent(d, acknowledger, False, NoEventMask, &note);
    }
    i.in_flight = true;
}

}  // namespace

bool push_start(Visual* visual, int depth)
{
    Display* d = display();
    shared = XShmQueryExtension(d) != False && server_is_local(d) && make_both_shared(visual, depth);
    if (shared) {
        completion_event = XShmGetEventBase(d) + ShmCompletion;
    } else {
        for (Image& i : images) {
            discard_shared(i);
            if (!make_plain(i, visual, depth)) {
                return false;
            }
        }
        acknowledger = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                     0, nullptr);
    }
    const int bits = images[0].image->bits_per_pixel;
    if (bits % 8 != 0 || bits < 8 || bits > 32) {
        return false;
    }
    bytes_per_pixel = bits / 8;
    make_pixels(images[0].image, visual);
    window_holds.pixels = static_cast<std::uint8_t*>(fresh_pages(kPixels));
    if (window_holds.pixels == nullptr) {
        return false;
    }
    // Each image is all zero so far: black, where black's pixel is 0.
    const bool black_is_zero =
        std::all_of(pixel_bytes[0], pixel_bytes[0] + bytes_per_pixel, [](unsigned char b) { return b == 0; });
    for (Image& i : images) {
        i.held.pixels = static_cast<std::uint8_t*>(fresh_pages(kPixels));
        if (i.held.pixels == nullptr) {
            return false;
        }
        if (!black_is_zero) {
            std::memset(i.held.pixels, kUnknown, kPixels);
            i.held.bottom = kHeight;
        }
    }
    gc = XCreateGC(d, window(), 0, nullptr);
    return gc != nullptr;
}

void push_show(const raster::Canvas& canvas, raster::Rect changed)
{
    last_shown = &canvas;
    const bool everything = window_lost;
    window_lost = false;
    if (everything) {
        changed = raster::Rect{0, 0, kWidth, kHeight};
    }
    // The pixels that differ from what the window holds, in their bounding rectangle.
    changed = update_record(canvas, window_holds, changed, everything, [](int, int, int) {});
    if (changed.empty()) {
        return;
    }
    if (window_holds.top >= window_holds.bottom) {
        // Nothing but black shown yet (the first frame): the server fills the
        // rectangle itself, in one request, and reads no image for it; over
        // a remote display that is 1.2 MB less. The images are not touched.
        Display* d = display();
        if (changed.x0 == 0 && changed.y0 == 0 && changed.x1 == kWidth && changed.y1 == kHeight) {
            whole_sent = NextRequest(d);
        }
        const raster::Rect blocks = pixel_scale().device_rect(changed);
        XSetForeground(d, gc, black_pixel);
        XFillRectangle(d, window(), gc, blocks.x0, blocks.y0, static_cast<unsigned>(blocks.width()),
                       static_cast<unsigned>(blocks.height()));
        return;
    }
    put(canvas, changed);
}

void push_window_lost(unsigned long serial)
{
    // The expose that follows the window's mapping usually comes from before
    // the first frame was drawn: that frame covered it, whole.
    if (serial >= whole_sent) {
        window_lost = true;
    }
}

void push_repaint()
{
    if (window_lost && last_shown != nullptr) {
        push_show(*last_shown, raster::Rect{});
    }
}

bool push_take_event(const XEvent& event)
{
    if (shared && event.type == completion_event) {
        const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
        for (Image& i : images) {
            if (i.segment.shmseg == done.shmseg) {
                i.in_flight = false;
            }
        }
        return true;
    }
    if (!shared && event.type == ClientMessage && event.xclient.window == acknowledger) {
        const long which = event.xclient.data.l[0];
        if (which == 0 || which == 1) {
            images[which].in_flight = false;
        }
        return true;
    }
    return false;
}

}  // namespace x11_backend
