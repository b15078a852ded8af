// Benchmark floor: the least an XCB program does to show the seeker's first frame, in under four round trips from connect to the picture.
//
// Not part of the product, and a first frame only: the connection; then the
// resource database (for Xft.dpi) and the close request's two atoms, asked
// for in one flight; then the 640x480 window at the top-left with its title
// and protocols, mapped; its Expose; one put of the frame's pixels. It then
// waits for a close request or the end of the connection, repainting on
// Expose. It draws the seeker's first frame (scene.h) in pixels of its own.
#include <xcb/xcb.h>
#include <xcb/xcb_xrm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scene.h"

namespace floor_xcb {

using scene::kHeight;
using scene::kWidth;

void fail(const char* why)
{
    std::fprintf(stderr, "floor_xcb: %s\n", why);
    std::exit(1);
}

struct Answers {
    xcb_atom_t protocols = XCB_NONE;
    xcb_atom_t delete_window = XCB_NONE;
    double dpi = 96;  // Xft.dpi, where the resources give it
};

xcb_intern_atom_cookie_t intern(xcb_connection_t* c, const char* name)
{
    return xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
}

xcb_atom_t atom(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
}

double dpi_of(xcb_get_property_reply_t* resources)
{
    if (resources == nullptr || xcb_get_property_value_length(resources) <= 0) {
        return 96;
    }
    const std::string text(static_cast<const char*>(xcb_get_property_value(resources)),
                           static_cast<std::size_t>(xcb_get_property_value_length(resources)));
    xcb_xrm_database_t* db = xcb_xrm_database_from_string(text.c_str());
    char* value = nullptr;
    double dpi = 96;
    if (db != nullptr && xcb_xrm_resource_get_string(db, "Xft.dpi", nullptr, &value) == 0 && value != nullptr) {
        dpi = std::atof(value);
    }
    std::free(value);
    xcb_xrm_database_free(db);
    return dpi;
}

// One flight: every request is sent before any reply is read.
Answers ask(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_get_property_cookie_t resources =
        xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20);
    const xcb_intern_atom_cookie_t protocols = intern(c, "WM_PROTOCOLS");
    const xcb_intern_atom_cookie_t delete_window = intern(c, "WM_DELETE_WINDOW");
    Answers a;
    a.protocols = atom(c, protocols);
    a.delete_window = atom(c, delete_window);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, resources, nullptr);
    a.dpi = dpi_of(reply);
    std::free(reply);
    return a;
}

// The window's pixels are 32 bits each, least significant byte first: what Xvfb and most servers give.
void check_format(const xcb_setup_t* setup, const xcb_screen_t* screen)
{
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth == screen->root_depth) {
            if (f.data->bits_per_pixel == 32 && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
                return;
            }
        }
    }
    fail("the screen's pixels are not 32 bits, least significant byte first");
}

xcb_window_t open_window(xcb_connection_t* c, const xcb_screen_t* screen, const Answers& a)
{
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char title[] = "Seeker XCB floor";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a.protocols, XCB_ATOM_ATOM, 32, 1, &a.delete_window);
    xcb_map_window(c, w);
    xcb_flush(c);
    return w;
}

// The frame's changed rectangle (the target pixel and the circle's box), in
// bands of rows that each fit in one request of the server's maximum length.
void put_frame(xcb_connection_t* c, xcb_window_t w, const xcb_screen_t* screen, const std::vector<std::uint32_t>& frame,
               const scene::Loop& loop)
{
    const int x0 = std::max(0, std::min(loop.target_x, loop.x - 20));
    const int y0 = std::max(0, std::min(loop.target_y, loop.y - 20));
    const int x1 = std::min(kWidth, std::max(loop.target_x + 1, loop.x + 21));
    const int y1 = std::min(kHeight, std::max(loop.target_y + 1, loop.y + 21));
    const int row_bytes = (x1 - x0) * 4;
    const int band = std::max(1, (xcb_get_setup(c)->maximum_request_length * 4 - 64) / row_bytes);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, nullptr);
    std::vector<std::uint32_t> rows;
    for (int y = y0; y < y1; y += band) {
        const int height = std::min(band, y1 - y);
        rows.clear();
        for (int r = y; r < y + height; ++r) {
            rows.insert(rows.end(), frame.begin() + r * kWidth + x0, frame.begin() + r * kWidth + x1);
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, static_cast<std::uint16_t>(x1 - x0),
                      static_cast<std::uint16_t>(height), static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y),
                      0, screen->root_depth, static_cast<std::uint32_t>(rows.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(rows.data()));
    }
    xcb_free_gc(c, gc);
    xcb_flush(c);
}

}  // namespace floor_xcb

int main()
{
    using namespace floor_xcb;
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c) != 0) {
        fail("no X server at DISPLAY");
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_screen_t* screen = screens.data;
    check_format(setup, screen);
    const Answers answers = ask(c, screen->root);
    const xcb_window_t w = open_window(c, screen, answers);
    scene::Loop loop;
    loop.aim();
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kWidth) * kHeight, screen->black_pixel);
    scene::draw(loop, frame.data(), kWidth, screen->white_pixel);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(event)->count == 0) {
            put_frame(c, w, screen, frame, loop);
        } else if (type == XCB_CLIENT_MESSAGE &&
                   reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == answers.delete_window) {
            std::free(event);
            return 0;
        }
        std::free(event);
    }
    return 1;  // the connection was lost
}
