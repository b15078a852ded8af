// Test support: reading weston's protocol log ("proto" scope) for what a client sent and was sent.
#include "weston_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>

namespace seeker_test {

// Turns weston's protocol log into facts a test can check: when a line was written, how buffers
// were damaged, attached and released, what a toplevel was told, and what happened around the
// first frame. The readers go through the text line by line with regular expressions; buffer_use,
// surface_history and lines_of_seeker keep separate state for each client id. start_of takes the
// lines lines_of_seeker returns, already cut to begin at "rq" or "ev", because its patterns are
// anchored there. Only the compiled time pattern outlives a call.
std::optional<std::chrono::system_clock::time_point> log_time(const std::string& line)
{
    static const std::regex stamp(R"(^\[(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})\])");
    std::smatch m;
    if (!std::regex_search(line, m, stamp)) {
        return std::nullopt;
    }
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 2026-01 becomes 126 and 0.
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    // A negative value lets mktime work out whether daylight saving time applies to this local
    // time.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(std::stoi(m[7]));
}

std::optional<BufferUse> buffer_use(const std::string& protocol_log, int width, int height)
{
    // "client 0x55d0 rq ...", or "client 0x55d0 (PID 4242) rq ..." from weston 11 on.
    const std::string from = R"(client (\S+)(?: \(PID \d+\))? rq )";
    // The comma after the height ends the number, so a height of 480 does not also match 4800.
    const std::regex create_buffer(from + R"(wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), \d+, )" +
                                   std::to_string(width) + ", " + std::to_string(height) + ",");
    const std::regex attach(from + R"((wl_surface@\d+)\.attach\(wl_buffer@(\d+),)");
    const std::regex damage(from + R"((wl_surface@\d+)\.damage(_buffer)?\((-?\d+), (-?\d+), (-?\d+), (-?\d+)\))");
    const std::regex buffer_scale(from + R"((wl_surface@\d+)\.set_buffer_scale\((-?\d+)\))");
    // Matches attach, damage and set_buffer_scale too, so the loop must try it after them.
    const std::regex surface_request(from + R"((wl_surface@\d+)\.)");
    const std::regex release(R"(client (\S+)(?: \(PID \d+\))? ev wl_buffer@(\d+)\.release\(\))");
    const std::regex ack(from + R"(xdg_surface@\d+\.ack_configure\()");
    std::map<std::string, BufferUse> clients;
    std::istringstream log(protocol_log);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        if (std::regex_search(line, m, release)) {
            clients[m[1]].held.erase(m[2]);
        } else if (std::regex_search(line, m, ack)) {
            clients[m[1]].acked = true;
        } else if (std::regex_search(line, m, create_buffer)) {
            BufferUse& c = clients[m[1]];
            // A buffer id can be reused once its buffer is destroyed: the set then holds it once,
            // while made counts both creations.
            c.buffers.insert(m[2]);
            ++c.made;
        } else if (std::regex_search(line, m, damage)) {
            // The optional "_buffer" group tells damage_buffer, in buffer pixels, from damage, in
            // surface units.
            const bool in_buffer = m[3].matched;
            const long w = std::stol(m[6]);
            const long h = std::stol(m[7]);
            // At least the window's size is enough, so a client that sends a huge rectangle such
            // as 2147483647 x 2147483647 still counts as damaging the whole.
            const bool whole = in_buffer ? w >= width && h >= height : w >= 640 && h >= 480;
            auto& run = clients[m[1]].run[m[2]];
            (whole ? run.first : run.second) = true;
        } else if (std::regex_search(line, m, attach)) {
            BufferUse& c = clients[m[1]];
            // Copied before the erase below, which makes the next push start with no damage. An
            // attach of a buffer of another size ends the run too.
            const auto run = c.run[m[2]];
            c.run.erase(m[2]);
            // Buffers of other sizes are not in the set and leave the counts alone.
            if (c.buffers.count(m[3]) != 0) {
                // An empty surface marks the first attach of a buffer of this size, the moment to
                // keep the scales sent so far.
                if (c.surface.empty()) {
                    c.scales_before_attach = c.buffer_scales;
                }
                c.surface = m[2];
                ++c.attaches;
                // A push with both whole and smaller damage counts as whole only; one with no
                // damage before its attach counts as neither.
                if (run.second && !run.first) {
                    ++c.partly_damaged;
                }
                if (run.first) {
                    ++c.wholly_damaged;
                }
                // insert fails when the id is still in held. Attaching buffer 5 twice counts one;
                // with a release of 5 in between it counts none.
                if (!c.held.insert(m[3]).second) {
                    ++c.attached_while_held;
                }
                if (!c.acked) {
                    c.attached_unacked = true;
                }
            }
        } else if (std::regex_search(line, m, buffer_scale)) {
            clients[m[1]].buffer_scales.push_back(m[3]);  // a buffer scale ends no run of damage
        } else if (std::regex_search(line, m, surface_request)) {
            clients[m[1]].run.erase(m[2]);  // a frame request or a commit ends a run of damage
        }
    }
    std::optional<BufferUse> seeker;
    for (const auto& entry : clients) {
        // Clients that only sent other requests also have entries here; a surface is set only by
        // an attach of a buffer of the wanted size.
        if (!entry.second.surface.empty()) {
            // The expectation records a failure without stopping, so with two such clients the one
            // later in the map's order is returned.
            EXPECT_FALSE(seeker.has_value())
                << "two clients attached " << width << "x" << height << " buffers to a surface";
            seeker = entry.second;
        }
    }
    EXPECT_TRUE(seeker.has_value()) << "no " << width << "x" << height
                                    << " buffer was attached to a surface (weston's log has " << protocol_log.size()
                                    << " bytes)";
    return seeker;
}

std::map<std::string, std::vector<std::string>> surface_history(const std::string& protocol_log)
{
    const std::string from = R"(client (\S+)(?: \(PID \d+\))? )";
    const std::regex damage(from + R"(rq wl_surface@\d+\.damage_buffer\(0, 0, (\d+), (\d+)\))");
    std::map<std::string, std::string> whole;  // per client: the size a damage request just covered from (0,0)
    const std::regex create_buffer(from +
                                   R"(rq wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), \d+, (\d+), (\d+),)");
    const std::regex attach(from + R"(rq wl_surface@\d+\.attach\(wl_buffer@(\d+),)");
    const std::regex buffer_scale(from + R"(rq wl_surface@\d+\.set_buffer_scale\((-?\d+)\))");
    const std::regex removed(from + R"(ev wl_registry@\d+\.global_remove\()");
    const std::regex preferred(from + R"(ev wl_surface@\d+\.preferred_buffer_scale\((-?\d+)\))");
    std::map<std::string, std::map<std::string, std::string>> sizes;  // per client, per buffer
    std::map<std::string, std::vector<std::string>> history;
    std::istringstream log(protocol_log);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        if (std::regex_search(line, m, create_buffer)) {
            // A reused buffer id takes the size of its newest creation.
            sizes[m[1]][m[2]] = std::string(m[3]) + "x" + std::string(m[4]);
        } else if (std::regex_search(line, m, damage)) {
            whole[m[1]] = std::string(m[2]) + "x" + std::string(m[3]);
        } else if (std::regex_search(line, m, attach)) {
            const std::string size = sizes[m[1]][m[2]];
            // The damage must equal the buffer's size exactly: after damage_buffer(0, 0, 640,
            // 480), a 640x480 buffer gives "640x480 whole" and a 1280x960 one just "1280x960".
            history[m[1]].push_back(whole[m[1]] == size ? size + " whole" : size);
            // Used up by this attach, so the next one needs damage of its own.
            whole.erase(m[1]);
        } else if (std::regex_search(line, m, buffer_scale)) {
            history[m[1]].push_back("scale " + std::string(m[2]));
        } else if (std::regex_search(line, m, removed)) {
            history[m[1]].push_back("removed");
        } else if (std::regex_search(line, m, preferred)) {
            history[m[1]].push_back("preferred " + std::string(m[2]));
        }
    }
    return history;
}

std::map<std::string, std::string> toplevel_requests(const std::string& protocol_log)
{
    const std::string from = R"(client \S+(?: \(PID \d+\))? rq xdg_toplevel@\d+\.)";
    // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
    // string, hence the "re" delimiter. The greedy group keeps quotes inside the title.
    const std::regex title(from + R"re(set_title\("(.*)"\))re");
    const std::regex app_id(from + R"re(set_app_id\("(.*)"\))re");
    const std::regex min_size(from + R"(set_min_size\((\d+, \d+)\))");
    const std::regex max_size(from + R"(set_max_size\((\d+, \d+)\))");
    std::map<std::string, std::string> last;
    std::istringstream log(protocol_log);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        for (const auto& [name, request] : {std::pair<const char*, const std::regex*>{"title", &title},
                                            {"app_id", &app_id},
                                            {"min_size", &min_size},
                                            {"max_size", &max_size}}) {
            if (std::regex_search(line, m, *request)) {
                // Later requests overwrite earlier ones, and a request that was not sent has no
                // key in the result.
                last[name] = m[1];
            }
        }
    }
    return last;
}

std::vector<std::string> lines_of_seeker(const std::string& protocol_log)
{
    const std::regex line_of(R"(client (\S+)(?: \(PID \d+\))? ((?:rq|ev) .*)$)");
    const std::regex app_id(R"re(^rq xdg_toplevel@\d+\.set_app_id\("seeker"\))re");
    std::map<std::string, std::vector<std::string>> clients;
    std::string seeker;
    std::istringstream log(protocol_log);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        if (std::regex_search(line, m, line_of)) {
            const std::string said = m[2];
            // Lines are kept for every client, since the app_id that singles one out comes after
            // its first requests.
            clients[m[1]].push_back(said);
            // The first client to set the app_id is kept, even if another sets it later.
            if (seeker.empty() && std::regex_search(said, app_id)) {
                seeker = m[1];
            }
        }
    }
    return seeker.empty() ? std::vector<std::string>{} : clients[seeker];
}

Start start_of(const std::vector<std::string>& lines)
{
    const std::regex registry(R"(^rq wl_display@\d+\.get_registry\()");
    const std::regex output_bind(R"re(^rq wl_registry@\d+\.bind\((\d+), "wl_output",)re");
    const std::regex sync(R"(^rq wl_display@\d+\.sync\()");
    // The callback's id is captured because wl_display.sync answers with wl_callback.done as well.
    const std::regex frame(R"(^rq wl_surface@\d+\.frame\(new id wl_callback@(\d+)\))");
    const std::regex done(R"(^ev wl_callback@(\d+)\.done\()");
    const std::regex attach(R"(^rq (wl_surface@\d+)\.attach\(wl_buffer@\d+,)");
    const std::regex subsurface(R"(^rq wl_subcompositor@\d+\.get_subsurface\(new id wl_subsurface@\d+, )"
                                R"((wl_surface@\d+), (wl_surface@\d+)\))");
    const std::regex geometry(R"(^rq xdg_surface@\d+\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\))");
    const std::regex toplevel_destroyed(R"(^rq xdg_toplevel@\d+\.destroy\(\))");
    Start start;
    std::set<std::string> frame_callbacks;  // asked for and not yet done
    std::map<std::string, std::string> parent_of;
    std::set<std::string> with_buffers;  // surfaces given a buffer so far
    bool title_bar = false;
    std::smatch m;
    for (const std::string& line : lines) {
        if (std::regex_search(line, registry)) {
            ++start.registries;
        } else if (std::regex_search(line, m, output_bind)) {
            ++start.output_binds[m[1]];
        } else if (std::regex_search(line, sync)) {
            // attaches counts the window's surface only, so buffers given to subsurfaces do not
            // end this phase.
            start.round_trips_before_first_frame += start.attaches == 0 ? 1 : 0;
        } else if (std::regex_search(line, m, frame)) {
            frame_callbacks.insert(m[1]);
        } else if (std::regex_search(line, m, done)) {
            // Erasing succeeds only for an id a frame request made, which leaves out sync
            // callbacks, and frees the id for reuse. Callbacks done between the first and second
            // attach count too.
            if (frame_callbacks.erase(m[1]) != 0 && start.attaches < 2) {
                ++start.frame_callbacks_done_before_second;
            }
        } else if (std::regex_search(line, m, subsurface)) {
            parent_of[m[1]] = m[2];
        } else if (std::regex_search(line, m, geometry)) {
            // A negative y with a height above 480 means the geometry reaches above the content:
            // (0, -30, 640, 510) is a 30-unit bar over 480 units.
            if (start.surface.empty() && std::stoi(m[2]) < 0 && std::stoi(m[4]) > 480) {
                title_bar = true;
            }
        } else if (std::regex_search(line, toplevel_destroyed)) {
            start.toplevels_destroyed_after_first += start.surface.empty() ? 0 : 1;
        } else if (std::regex_search(line, m, attach)) {
            const std::string surface = m[1];
            // A subsurface is never taken for the window, so its get_subsurface request has to
            // come before its first buffer in the lines.
            if (parent_of.count(surface) != 0) {
                with_buffers.insert(surface);
                continue;
            }
            // The first attach to a surface that is no subsurface fixes the window and freezes
            // what was seen before it.
            if (start.surface.empty()) {
                start.surface = surface;
                start.geometry_with_title_bar = title_bar;
                for (const std::string& decoration : with_buffers) {
                    // Only direct children of the window's surface count as its decoration.
                    start.decorated_before_first = start.decorated_before_first || parent_of[decoration] == surface;
                }
            }
            start.attaches += surface == start.surface ? 1 : 0;
        }
    }
    return start;
}

}  // namespace seeker_test
