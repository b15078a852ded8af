// Test support: what weston's protocol log says a client sent and was sent: its buffers, scales, toplevel and start.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace seeker_test {

// The wall-clock time of a line of weston's log ("[2026-01-01 10:00:00.000]..."), which it writes in local time.
std::optional<std::chrono::system_clock::time_point> log_time(const std::string& line);

// What one client sent and was sent for its frames, from weston's protocol log.
struct BufferUse {
    std::set<std::string> buffers;  // of the frames' size, as made
    int made = 0;
    std::string surface;  // the one those buffers go to
    int attaches = 0;
    int partly_damaged = 0;                  // pushes whose own damage stays inside rectangles smaller than the window
    int wholly_damaged = 0;                  // pushes that damage the whole window
    std::set<std::string> held;              // its buffers attached and not released since
    int attached_while_held = 0;             // attaches of a buffer the compositor still held
    bool acked = false;                      // an xdg_surface configure acknowledged
    bool attached_unacked = false;           // a buffer attached before any acknowledgement
    std::vector<std::string> buffer_scales;  // set_buffer_scale's arguments, in order
    std::vector<std::string> scales_before_attach;     // those sent before the first buffer of the frames' size
    std::map<std::string, std::pair<bool, bool>> run;  // per surface: whole, some in the damage requests just sent
};

// The client that attached buffers of `width` x `height` to a surface, with a
// test failure when none or two did. The whole window is `width` x `height` in
// damage_buffer's coordinates, 640x480 in damage's (the surface's).
// A push is judged by its own requests: the damage requests right before its
// attach, with no other request on the surface between. (SDL 2 adds a
// whole-window damage, then a frame request, whenever a frame callback of its
// own comes; on a busy machine that lands before nearly every push.)
std::optional<BufferUse> buffer_use(const std::string& protocol_log, int width, int height);

// What one client's surface was given, in order, from weston's protocol log:
// "scale N" for set_buffer_scale(N), "WxH" for a buffer attached ("WxH
// whole" when the damage sent with it covers all of it), "removed" for an
// output's global removed, "preferred N" for the compositor's
// preferred_buffer_scale(N) (weston 13 on). Per client.
std::map<std::string, std::vector<std::string>> surface_history(const std::string& protocol_log);

// The last title, app_id, min_size and max_size a client asked for its
// toplevel in weston's log ("640, 480" for a size): what the window keeps.
std::map<std::string, std::string> toplevel_requests(const std::string& protocol_log);

// The program's requests and events in weston's protocol log, in order, each
// line from "rq " or "ev " on: the client's that gave a toplevel the app_id
// "seeker" (weston-screenshooter makes buffers of the output's size, and the
// desktop shell's background is a 640x480 surface too). Empty when none did.
std::vector<std::string> lines_of_seeker(const std::string& protocol_log);

// What the program asked and was told before its frames, from its lines of weston's log.
struct Start {
    int registries = 0;                       // wl_display.get_registry, over the whole run
    std::map<std::string, int> output_binds;  // per wl_output global (its name), over the whole run
    int round_trips_before_first_frame = 0;   // wl_display.sync before the first buffer attached
    int attaches = 0;                         // buffers attached to the window's surface
    // Frame callbacks (of any surface) done before the second buffer was attached.
    int frame_callbacks_done_before_second = 0;
    std::string surface;                   // the window's: the first given a buffer that is no subsurface
    bool decorated_before_first = false;   // a subsurface of it given a buffer before that
    bool geometry_with_title_bar = false;  // a window geometry above the content, before that
    int toplevels_destroyed_after_first = 0;
};

// The start of `lines` (lines_of_seeker's).
Start start_of(const std::vector<std::string>& lines);

}  // namespace seeker_test
