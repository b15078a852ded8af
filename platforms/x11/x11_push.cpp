// The frame's push on X11: one image request a frame, sent without waiting for the server.
//
// A push sends the bounding rectangle of the canvas pixels that differ from
// what the window was last sent, as the blocks of device pixels that show
// them at the desktop's scale: through a shared-memory segment
// (ShmPutImage) where the server shares this machine's memory, else in the
// request itself (PutImage), so the server shows the frame whole, between
// two other requests. A plain image bigger than the server takes in one
// request goes out in bands with the server held, so no one sees it half
// drawn. Nothing is pushed before the window's first expose (it is not on
// screen yet); each expose has the whole frame sent again. A rectangle the
// canvas holds black in alone is filled by the server instead (the first
// frame: over a distant display, 1.2 MB less to carry).
//
// The push's state, all of it:
// - `shown`: the canvas as the window was last sent it, one palette index a
//   pixel; what differs from it is what the next push sends. `shown_drawn`
//   bounds its pixels that may not be black: outside it and the canvas's
//   own such bounds, both are black, and nothing there is compared.
// - `window_state`: whether the window holds `shown` (current), lost it to
//   an expose (the next push sends all of it), or was never exposed yet.
// - `pushes`: two, taken in turn. Each is in flight from its request until
//   the server acknowledges it (the MIT-SHM completion event, or the reply
//   to a request sent right after it), and a push waits for the one two
//   back: at most two frames in flight, so a slow display gets no pile of
//   them, and at 20 ms a frame one answering within 40 ms holds up none.
// - With shared memory, each push's own image, a segment the server reads
//   its pixels from, and the canvas rectangle where that image may differ
//   from `shown`; it is brought up to date there just before it goes out.
//   Fresh segments read as zero, black's pixel on any TrueColor visual, so
//   there an image starts up to date and only what is not black is ever
//   written: its pages cost memory along the circle's path alone.
// - Without, `scratch`: where a push's pixels are converted before each request.
// The rest is what the setup and the start's answers gave: the pixel format,
// each palette colour's pixel, the request limit, the drawing context.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>
// xcb_poll_for_reply: whether a reply has come, without waiting for it.
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "changed_spans.h"
#include "pixel_scale.h"
#include "x11_window.h"

namespace x11_backend {
namespace {

// The canvas, in canvas pixels: what `shown` covers. The images and the
// window are pixel_scale()'s device size.
constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;
constexpr raster::Rect kWhole{0, 0, kWidth, kHeight};
constexpr int kBlack = 0;
constexpr int kWhite = 15;

// The palette's colours by the names graphics.h gives them, for the one line about those a colormap had no room for.
const char* const kColourNames[raster::kPaletteSize] = {
    "BLACK",    "BLUE",      "GREEN",      "CYAN",      "RED",      "MAGENTA",      "BROWN",  "LIGHTGRAY",
    "DARKGRAY", "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN", "LIGHTRED", "LIGHTMAGENTA", "YELLOW", "WHITE"};

struct Push {
    bool in_flight = false;
    xcb_get_input_focus_cookie_t acknowledgement{};  // without shared memory: its reply acknowledges the push
    // With shared memory: the image, and where it may differ from `shown`.
    xcb_shm_seg_t segment = 0;
    int shmid = -1;
    char* pixels = nullptr;
    raster::Rect stale;
    xcb_void_cookie_t attach{};
};

enum class Window { never_exposed, lost, current };

// Black, as the canvas starts: fresh zero pages (calloc of this size maps them), each costing memory only once written.
std::uint8_t* shown = nullptr;
raster::Rect shown_drawn;
Window window_state = Window::never_exposed;
const raster::Canvas* last_shown = nullptr;
Push pushes[2];
int next_push = 0;
bool shared = false;
std::vector<char> scratch;

// What the setup and the third flight's answers give.
xcb_gcontext_t gc = 0;
std::uint8_t depth = 0;
int bytes_per_pixel = 0;
int scanline_pad = 32;
bool lsb_first = true;
std::uint32_t max_request_bytes = 0;
std::uint8_t completion_event = 0;  // the MIT-SHM completion's event type
xcb_alloc_color_cookie_t colour_cookies[raster::kPaletteSize] = {};
unsigned char pixel_bytes[raster::kPaletteSize][4] = {};  // each palette colour as the image stores its pixel
std::uint32_t black_pixel = 0;

// The bytes a row of `width` device pixels takes in an image: padded as the server pads them.
std::size_t row_bytes(int width)
{
    const auto bits = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes_per_pixel) * 8;
    const auto pad = static_cast<std::size_t>(scanline_pad);
    return (bits + pad - 1) / pad * pad / 8;
}

// Whether the server shares this machine's memory: a local socket. A server
// reached through TCP (ssh -X, a remote display) may be on another machine,
// where a segment of the same number would be someone else's memory.
bool server_is_local()
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection()), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

// The image's segment, whose attach is sent; false when none can be made.
// Whether the server took it is known once the third flight is answered.
bool make_segment(Push& p)
{
    const std::size_t size =
        row_bytes(pixel_scale().device_width()) * static_cast<std::size_t>(pixel_scale().device_height());
    p.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (p.shmid < 0) {
        return false;
    }
    void* memory = shmat(p.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(p.shmid, IPC_RMID, nullptr);
        p.shmid = -1;
        return false;
    }
    p.pixels = static_cast<char*>(memory);
    p.segment = xcb_generate_id(connection());
    p.attach = xcb_shm_attach_checked(connection(), p.segment, static_cast<std::uint32_t>(p.shmid), 1);
    return true;
}

// Converts the canvas pixels inside `r` into `image` (`stride` bytes a
// row), each pixel as its block of device pixels; the image's top-left is
// the top-left of canvas pixel (x, y)'s block. At a whole scale the blocks
// of a rectangle lie alike wherever it starts.
void convert(const raster::Canvas& canvas, raster::Rect r, char* image, std::size_t stride, int x, int y)
{
    const int s = pixel_scale().device_width() / kWidth;
    const bgi::PixelScale local = bgi::PixelScale::whole(s, kWidth - x, kHeight - y);
    for (int row = r.y0; row < r.y1; ++row) {
        const std::uint8_t* from =
            &canvas.pixels()[static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(x)];
        const int x0 = r.x0 - x;
        const int x1 = r.x1 - x;
        const auto step = static_cast<std::ptrdiff_t>(stride);
        switch (bytes_per_pixel) {
        case 4:
            bgi::fill_blocks<4>(from, x0, x1, row - y, local, pixel_bytes, image, step);
            break;
        case 3:
            bgi::fill_blocks<3>(from, x0, x1, row - y, local, pixel_bytes, image, step);
            break;
        case 2:
            bgi::fill_blocks<2>(from, x0, x1, row - y, local, pixel_bytes, image, step);
            break;
        default:
            bgi::fill_blocks<1>(from, x0, x1, row - y, local, pixel_bytes, image, step);
            break;
        }
    }
}

// The canvas pixels that may not be black: outside them all is black.
raster::Rect maybe_not_black(const raster::Canvas& canvas)
{
    return canvas.fill_colour() == kBlack ? canvas.unlike_fill() : kWhole;
}

bool black_alone(const raster::Canvas& canvas, raster::Rect r)
{
    r = r.intersected(maybe_not_black(canvas));
    for (int y = r.y0; y < r.y1; ++y) {
        const std::uint8_t* row = &canvas.pixels()[static_cast<std::size_t>(y) * kWidth];
        if (std::any_of(row + r.x0, row + r.x1, [](std::uint8_t p) { return p != kBlack; })) {
            return false;
        }
    }
    return true;
}

// Blocks until the server has acknowledged the push: it still reads its
// image, or it is two frames behind.
void wait_for(Push& p)
{
    xcb_connection_t* c = connection();
    if (!shared) {
        std::free(xcb_get_input_focus_reply(c, p.acknowledgement, nullptr));
        check_connection();
        p.in_flight = false;
        return;
    }
    if (xcb_flush(c) <= 0) {
        check_connection();
    }
    while (p.in_flight) {
        xcb_generic_event_t* event = xcb_wait_for_event(c);
        check_connection();
        if (event != nullptr) {
            handle(*event);
            std::free(event);
        }
    }
}

// Sends the canvas's blocks inside `r` in the request itself: in bands of
// what one request takes, with the server held while there is more than one.
void put_plain(const raster::Canvas& canvas, raster::Rect r)
{
    xcb_connection_t* c = connection();
    const raster::Rect blocks = pixel_scale().device_rect(r);
    const int s = pixel_scale().device_width() / kWidth;
    const std::size_t stride = row_bytes(blocks.width());
    const std::size_t rows_a_request = std::max<std::size_t>(1, max_request_bytes / stride);
    const int canvas_rows_a_band = std::max(1, static_cast<int>(rows_a_request) / s);
    const bool split = static_cast<std::size_t>(blocks.height()) > rows_a_request;
    if (split) {
        xcb_grab_server(c);
    }
    for (int y = r.y0; y < r.y1; y += canvas_rows_a_band) {
        const raster::Rect band{r.x0, y, r.x1, std::min(r.y1, y + canvas_rows_a_band)};
        const raster::Rect band_blocks = pixel_scale().device_rect(band);
        scratch.resize(stride * static_cast<std::size_t>(band_blocks.height()));
        convert(canvas, band, scratch.data(), stride, band.x0, band.y0);
        for (int row = 0; row < band_blocks.height(); row += static_cast<int>(rows_a_request)) {
            const int rows = std::min(band_blocks.height() - row, static_cast<int>(rows_a_request));
            xcb_put_image(
                c, XCB_IMAGE_FORMAT_Z_PIXMAP, window(), gc, static_cast<std::uint16_t>(band_blocks.width()),
                static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(band_blocks.x0),
                static_cast<std::int16_t>(band_blocks.y0 + row), 0, depth,
                static_cast<std::uint32_t>(stride * static_cast<std::size_t>(rows)),
                reinterpret_cast<const std::uint8_t*>(scratch.data() + stride * static_cast<std::size_t>(row)));
        }
    }
    if (split) {
        xcb_ungrab_server(c);
    }
}

}  // namespace

bool push_can_show(const Visual& visual, std::string& why)
{
    const xcb_setup_t* setup = xcb_get_setup(connection());
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem != 0; xcb_format_next(&formats)) {
        const xcb_format_t& f = *formats.data;
        if (f.depth == visual.depth && f.bits_per_pixel % 8 == 0 && f.bits_per_pixel >= 8 && f.bits_per_pixel <= 32) {
            depth = visual.depth;
            bytes_per_pixel = f.bits_per_pixel / 8;
            scanline_pad = f.scanline_pad;
            lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
            return true;
        }
    }
    why = "takes no image in the window's pixel format (depth " + std::to_string(visual.depth) + ")";
    return false;
}

void push_start(const Visual& visual)
{
    xcb_connection_t* c = connection();
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        const raster::Rgb colour = raster::kPalette[static_cast<std::size_t>(i)];
        colour_cookies[i] =
            xcb_alloc_color(c, visual.colormap, static_cast<std::uint16_t>(colour.r * 257),
                            static_cast<std::uint16_t>(colour.g * 257), static_cast<std::uint16_t>(colour.b * 257));
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    shared =
        shm != nullptr && shm->present != 0 && server_is_local() && make_segment(pushes[0]) && make_segment(pushes[1]);
    if (shared) {
        completion_event = static_cast<std::uint8_t>(shm->first_event + XCB_SHM_COMPLETION);
    }
    gc = xcb_generate_id(c);
    const std::uint32_t no_exposures = 0;
    xcb_create_gc(c, gc, window(), XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
}

bool push_finish(std::string& why)
{
    xcb_connection_t* c = connection();
    bool allocated[raster::kPaletteSize] = {};
    std::uint32_t pixels[raster::kPaletteSize] = {};
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        if (xcb_alloc_color_reply_t* reply = xcb_alloc_color_reply(c, colour_cookies[i], nullptr)) {
            allocated[i] = true;
            pixels[i] = reply->pixel;
            std::free(reply);
        }
    }
    // Each image's attach, answered by now (the key state's reply comes
    // after it). A segment goes once both the server and this process let
    // go of it, however the process ends; one the server did not take is
    // given up at once.
    bool attached = shared;  // both segments made
    for (Push& p : pushes) {
        if (p.shmid >= 0) {
            if (xcb_generic_error_t* error = xcb_request_check(c, p.attach)) {
                attached = false;
                std::free(error);
                p.segment = 0;
            }
            shmctl(p.shmid, IPC_RMID, nullptr);
        }
    }
    if (!attached) {
        for (Push& p : pushes) {
            if (p.segment != 0) {
                xcb_shm_detach(c, p.segment);
            }
            if (p.pixels != nullptr) {
                shmdt(p.pixels);
            }
            p = Push{};
        }
        shared = false;
    }
    max_request_bytes = xcb_get_maximum_request_length(c) * 4 - 64;  // BIG-REQUESTS' answer, from the second flight
    shown = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(kWidth) * kHeight, 1));
    if (shown == nullptr) {
        why = "leaves no memory for the window's record of its picture";
        return false;
    }
    check_connection();

    if (!allocated[kBlack] || !allocated[kWhite]) {
        why = "has no room in its colormap for black and white";
        return false;
    }
    // A colour the colormap had no room for is shown as the nearest one it took.
    std::string missing;
    int missing_count = 0;
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        if (allocated[i]) {
            continue;
        }
        const raster::Rgb want = raster::kPalette[static_cast<std::size_t>(i)];
        long best = -1;
        for (int j = 0; j < raster::kPaletteSize; ++j) {
            const raster::Rgb have = raster::kPalette[static_cast<std::size_t>(j)];
            const long d = (want.r - have.r) * (want.r - have.r) + (want.g - have.g) * (want.g - have.g) +
                           (want.b - have.b) * (want.b - have.b);
            if (allocated[j] && (best < 0 || d < best)) {
                best = d;
                pixels[i] = pixels[j];
            }
        }
        missing += (missing.empty() ? "" : ", ") + std::string(kColourNames[i]);
        ++missing_count;
    }
    if (missing_count > 0) {
        const std::string line = "seeker: the X server's colormap has no room for " + std::to_string(missing_count) +
                                 " of the palette's 16 colours (" + missing +
                                 "): each is shown as the nearest colour it took\n";
        if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
            // Nothing more can be done about it.
        }
    }
    for (int i = 0; i < raster::kPaletteSize; ++i) {
        for (int b = 0; b < bytes_per_pixel; ++b) {
            const int shift = 8 * (lsb_first ? b : bytes_per_pixel - 1 - b);
            pixel_bytes[i][b] = static_cast<unsigned char>(pixels[i] >> shift);
        }
    }
    black_pixel = pixels[kBlack];
    // A fresh segment is all zero: black, where black's pixel is 0.
    const bool black_is_zero =
        std::all_of(pixel_bytes[kBlack], pixel_bytes[kBlack] + bytes_per_pixel, [](unsigned char b) { return b == 0; });
    for (Push& p : pushes) {
        p.stale = black_is_zero ? raster::Rect{} : kWhole;
    }
    return true;
}

void push_show(const raster::Canvas& canvas, raster::Rect changed)
{
    last_shown = &canvas;
    if (window_state == Window::never_exposed) {
        return;  // not on screen yet: the first expose sends the whole frame
    }
    const bool everything = window_state == Window::lost;
    // Set before any wait below: an expose that comes meanwhile is a loss still to repaint.
    window_state = Window::current;
    // The pixels that differ from what the window was last sent, in their
    // bounding rectangle: only where either may hold something but black.
    const raster::Rect compare =
        (everything ? kWhole : changed).intersected(maybe_not_black(canvas).united(shown_drawn));
    const raster::Rect differ = bgi::update_shown(canvas, shown, compare, false, [](int, int, int) {});
    shown_drawn = shown_drawn.united(differ);
    const raster::Rect send = everything ? kWhole : differ;
    if (send.empty()) {
        return;
    }
    for (Push& p : pushes) {
        p.stale = p.stale.united(differ);
    }
    xcb_connection_t* c = connection();
    const raster::Rect blocks = pixel_scale().device_rect(send);
    if (black_alone(canvas, send)) {
        // The server fills it itself, in one request, and reads no image for it.
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &black_pixel);
        const xcb_rectangle_t area{static_cast<std::int16_t>(blocks.x0), static_cast<std::int16_t>(blocks.y0),
                                   static_cast<std::uint16_t>(blocks.width()),
                                   static_cast<std::uint16_t>(blocks.height())};
        xcb_poly_fill_rectangle(c, window(), gc, 1, &area);
        return;
    }
    Push& p = pushes[next_push];
    next_push = 1 - next_push;
    if (p.in_flight) {
        wait_for(p);  // the server still reads this image, or is two frames behind: as far back as a push may go
    }
    if (shared) {
        const raster::Rect stale = p.stale;
        p.stale = raster::Rect{};
        convert(canvas, stale, p.pixels, row_bytes(pixel_scale().device_width()), 0, 0);
        xcb_shm_put_image(c, window(), gc, static_cast<std::uint16_t>(pixel_scale().device_width()),
                          static_cast<std::uint16_t>(pixel_scale().device_height()),
                          static_cast<std::uint16_t>(blocks.x0), static_cast<std::uint16_t>(blocks.y0),
                          static_cast<std::uint16_t>(blocks.width()), static_cast<std::uint16_t>(blocks.height()),
                          static_cast<std::int16_t>(blocks.x0), static_cast<std::int16_t>(blocks.y0), depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 1, p.segment, 0);
    } else {
        put_plain(canvas, send);
        p.acknowledgement = xcb_get_input_focus(c);
    }
    p.in_flight = true;
}

void push_window_lost() { window_state = Window::lost; }

void push_repaint()
{
    if (window_state == Window::lost && last_shown != nullptr) {
        push_show(*last_shown, raster::Rect{});
    }
}

bool push_take_event(const xcb_generic_event_t& event)
{
    if (!shared || (event.response_type & 0x7F) != completion_event) {
        return false;
    }
    const auto& done = reinterpret_cast<const xcb_shm_completion_event_t&>(event);
    for (Push& p : pushes) {
        if (p.segment == done.shmseg) {
            p.in_flight = false;
        }
    }
    return true;
}

void push_take_replies()
{
    if (shared) {
        return;
    }
    for (Push& p : pushes) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (p.in_flight && xcb_poll_for_reply(connection(), p.acknowledgement.sequence, &reply, &error) != 0) {
            std::free(reply);
            std::free(error);
            p.in_flight = false;
        }
    }
}

}  // namespace x11_backend
