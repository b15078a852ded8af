// The frame's push on X11 through our own connection: one image request a frame, sent without waiting for the server.
//
// SDL's window surface waits for the server (XSync) after every update, a
// round trip each frame. Here two images are filled in turn, and the frame's
// changed rectangle goes out in one request (XShmPutImage where the server
// shares this machine's memory, XPutImage elsewhere), so the server shows
// the frame whole, between two other requests. Each push is acknowledged by
// an event: the server's completion event after XShmPutImage, or a message
// to our own hidden window sent right after XPutImage. An image is filled
// again only once its last push was acknowledged, which bounds the frames in
// flight to two: at 20 ms a frame, a server answering within 40 ms never
// makes a push wait.
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "changed_spans.h"
#include "pixel_format.h"
#include "sdl2_x11.h"
#include "sdl2_x11_own.h"

#if __has_include(<X11/extensions/XShm.h>)
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/extensions/XShm.h>
#define SEEKER_HAVE_XSHM 1
#endif

namespace sdl2_backend {
namespace {

constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;
constexpr std::uint8_t kUnknown = 0xFF;  // no palette index: the image's pixel is not known

struct Image {
    XImage* image = nullptr;
    std::vector<char> memory;  // the pixels when not shared
#ifdef SEEKER_HAVE_XSHM
    XShmSegmentInfo segment{};
#endif
    // The palette indices the image holds, kUnknown where it holds none yet.
    std::vector<std::uint8_t> held = std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight, kUnknown);
    bool in_flight = false;  // pushed, and not acknowledged yet: the server may still read it
};

struct Calls {
    decltype(&XGetWindowAttributes) get_window_attributes = nullptr;
    decltype(&XCreateGC) create_gc = nullptr;
    decltype(&XCreateImage) create_image = nullptr;
    decltype(&XPutImage) put_image = nullptr;
    decltype(&XCreateWindow) create_window = nullptr;
    decltype(&XSendEvent) send_event = nullptr;
    decltype(&XConnectionNumber) connection_number = nullptr;
#ifdef SEEKER_HAVE_XSHM
    decltype(&XShmQueryExtension) shm_query_extension = nullptr;
    decltype(&XShmGetEventBase) shm_get_event_base = nullptr;
    decltype(&XShmCreateImage) shm_create_image = nullptr;
    decltype(&XShmAttach) shm_attach = nullptr;
    decltype(&XShmPutImage) shm_put_image = nullptr;
#endif
};

Calls x;
bool pushing = false;
Display* display = nullptr;
Window window = 0;
GC gc = nullptr;
Image images[2];
int next_image = 0;
bool shared = false;
int completion_event = -1;  // the MIT-SHM completion's event type
Window acknowledger = 0;    // our hidden window: messages to it acknowledge plain pushes
int bytes_per_pixel = 0;
std::uint32_t pixel_of[raster::kPaletteSize] = {};  // each palette colour as the image stores it

bool load_calls()
{
    void* xlib = x11_library();
    x.get_window_attributes = library_function<decltype(&XGetWindowAttributes)>(xlib, "XGetWindowAttributes");
    x.create_gc = library_function<decltype(&XCreateGC)>(xlib, "XCreateGC");
    x.create_image = library_function<decltype(&XCreateImage)>(xlib, "XCreateImage");
    x.put_image = library_function<decltype(&XPutImage)>(xlib, "XPutImage");
    x.create_window = library_function<decltype(&XCreateWindow)>(xlib, "XCreateWindow");
    x.send_event = library_function<decltype(&XSendEvent)>(xlib, "XSendEvent");
    x.connection_number = library_function<decltype(&XConnectionNumber)>(xlib, "XConnectionNumber");
#ifdef SEEKER_HAVE_XSHM
    void* xext = loaded_library(
        {"libXext.so.6", "libXext.so", "libXext.so.7", "libXext.6.dylib", "/opt/X11/lib/libXext.6.dylib"},
        "XShmPutImage");
    x.shm_query_extension = library_function<decltype(&XShmQueryExtension)>(xext, "XShmQueryExtension");
    x.shm_get_event_base = library_function<decltype(&XShmGetEventBase)>(xext, "XShmGetEventBase");
    x.shm_create_image = library_function<decltype(&XShmCreateImage)>(xext, "XShmCreateImage");
    x.shm_attach = library_function<decltype(&XShmAttach)>(xext, "XShmAttach");
    x.shm_put_image = library_function<decltype(&XShmPutImage)>(xext, "XShmPutImage");
#endif
    return x.get_window_attributes != nullptr && x.create_gc != nullptr && x.create_image != nullptr &&
           x.put_image != nullptr && x.create_window != nullptr && x.send_event != nullptr &&
           x.connection_number != nullptr;
}

bool host_is_lsb_first()
{
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Each palette colour as a pixel of `image`, in its byte order (the server's).
void make_pixels(const XImage* image, const Visual* visual)
{
    const bool swap = (image->byte_order == LSBFirst) != host_is_lsb_first();
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        const raster::Rgb c = raster::kPalette[static_cast<std::size_t>(i)];
        std::uint32_t p = bgi::pixel_value(c, visual->red_mask, visual->green_mask, visual->blue_mask);
        if (swap) {
            p = bytes_per_pixel == 4 ? __builtin_bswap32(p) : __builtin_bswap16(static_cast<std::uint16_t>(p));
        }
        pixel_of[i] = p;
    }
}

// Whether the server shares this machine's memory: a local socket. A server
// reached through TCP (ssh -X, a remote display) may be on another machine,
// where a segment of the same number would be someone else's memory.
bool server_is_local(Display* d)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(x.connection_number(d), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

#ifdef SEEKER_HAVE_XSHM
bool attach_failed = false;
int note_attach_failure(Display*, XErrorEvent*)
{
    attach_failed = true;
    return 0;
}

// The image in a shared segment the server attaches; false when it cannot
// (the server refuses it, or no segment can be made).
bool make_shared(Image& i, Visual* visual, unsigned depth)
{
    i.image = x.shm_create_image(display, visual, depth, ZPixmap, nullptr, &i.segment, kWidth, kHeight);
    if (i.image == nullptr) {
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(i.image->bytes_per_line) * kHeight;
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
    // The attach's answer comes as an error, if any: one round trip, once.
    attach_failed = false;
    const auto previous = own_xlib().set_error_handler(note_attach_failure);
    const bool sent = x.shm_attach(display, &i.segment) != False;
    own_xlib().sync(display, False);
    own_xlib().set_error_handler(previous);
    // Freed once both the server and this process let go of it, however the process ends.
    shmctl(i.segment.shmid, IPC_RMID, nullptr);
    return sent && !attach_failed;
}
#endif

bool make_plain(Image& i, Visual* visual, unsigned depth)
{
    i.image = x.create_image(display, visual, depth, ZPixmap, 0, nullptr, kWidth, kHeight, 32, 0);
    if (i.image == nullptr) {
        return false;
    }
    i.memory.assign(static_cast<std::size_t>(i.image->bytes_per_line) * kHeight, 0);
    i.image->data = i.memory.data();
    return true;
}

// Converts one row span from the canvas into the image.
void convert(const raster::Canvas& canvas, XImage* image, int x0, int x1, int y)
{
    const std::uint8_t* from = &canvas.pixels()[static_cast<std::size_t>(y) * kWidth];
    char* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    if (bytes_per_pixel == 4) {
        for (int px = x0; px < x1; ++px) {
            std::memcpy(row + 4 * px, &pixel_of[from[px] & 0x0F], 4);
        }
    } else {
        for (int px = x0; px < x1; ++px) {
            const auto p = static_cast<std::uint16_t>(pixel_of[from[px] & 0x0F]);
            std::memcpy(row + 2 * px, &p, 2);
        }
    }
}

}  // namespace

bool push_start(Display* d, Window w)
{
    display = d;
    window = w;
    if (!load_calls()) {
        return false;
    }
    XWindowAttributes attributes{};
    // SDL prefers a DirectColor visual where the screen has one, and fills
    // its colour map with straight ramps: its pixels are made by the channel
    // masks, as TrueColor's are. Other visuals are left to SDL's surface.
    if (x.get_window_attributes(display, window, &attributes) == 0 || attributes.visual == nullptr ||
        (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor)) {
        return false;
    }
    Visual* visual = attributes.visual;
    const auto depth = static_cast<unsigned>(attributes.depth);
#ifdef SEEKER_HAVE_XSHM
    shared = x.shm_query_extension != nullptr && x.shm_get_event_base != nullptr && x.shm_create_image != nullptr &&
             x.shm_attach != nullptr && x.shm_put_image != nullptr && x.shm_query_extension(display) != False &&
             server_is_local(display);
    for (Image& i : images) {
        shared = shared && make_shared(i, visual, depth);
    }
    if (shared) {
        completion_event = x.shm_get_event_base(display) + ShmCompletion;
    }
#endif
    if (!shared) {
        for (Image& i : images) {
            // Leftovers of a failed attach stay as they are: never used.
            i.image = nullptr;
            if (!make_plain(i, visual, depth)) {
                return false;
            }
        }
        acknowledger = x.create_window(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent,
                                       InputOnly, CopyFromParent, 0, nullptr);
    }
    bytes_per_pixel = images[0].image->bits_per_pixel / 8;
    if (images[0].image->bits_per_pixel != 32 && images[0].image->bits_per_pixel != 16) {
        return false;  // 24-bit packed or 8-bit pixels: SDL's surface converts those
    }
    make_pixels(images[0].image, visual);
    gc = x.create_gc(display, window, 0, nullptr);
    pushing = gc != nullptr;
    return pushing;
}

bool push_take_event(const XEvent& event)
{
    if (!pushing) {
        return false;
    }
#ifdef SEEKER_HAVE_XSHM
    if (shared && event.type == completion_event) {
        const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
        for (Image& i : images) {
            if (i.segment.shmseg == done.shmseg) {
                i.in_flight = false;
            }
        }
        return true;
    }
#endif
    if (!shared && event.type == ClientMessage && event.xclient.window == acknowledger) {
        const long which = event.xclient.data.l[0];
        if (which == 0 || which == 1) {
            images[which].in_flight = false;
        }
        return true;
    }
    return false;
}

bool x11_pushes() { return pushing; }

void x11_push(const raster::Canvas& canvas, raster::Rect changed)
{
    if (changed.empty()) {
        return;
    }
    const int which = next_image;
    next_image = 1 - next_image;
    Image& i = images[which];
    while (i.in_flight) {
        own_wait();  // the server still reads this image: two frames back, not answered yet
    }
    // Only the pixels where this image differs from the canvas, inside the changed rectangle.
    bgi::update_shown(canvas, i.held, changed, false,
                      [&i, &canvas](int x0, int x1, int y) { convert(canvas, i.image, x0, x1, y); });
    const int w = changed.width();
    const int h = changed.height();
#ifdef SEEKER_HAVE_XSHM
    if (shared) {
        x.shm_put_image(display, window, gc, i.image, changed.x0, changed.y0, changed.x0, changed.y0,
                        static_cast<unsigned>(w), static_cast<unsigned>(h), True);
    }
#endif
    if (!shared) {
        x.put_image(display, window, gc, i.image, changed.x0, changed.y0, changed.x0, changed.y0,
                    static_cast<unsigned>(w), static_cast<unsigned>(h));
        // Sent after the image, so it comes back once the server has handled it.
        XEvent note{};
        note.xclient.type = ClientMessage;
        note.xclient.window = acknowledger;
        note.xclient.format = 32;
        note.xclient.data.l[0] = which;
        x.send_event(display, acknowledger, False, NoEventMask, &note);
    }
    i.in_flight = true;
    own_xlib().flush(display);
}

}  // namespace sdl2_backend
