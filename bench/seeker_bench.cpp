// Benchmark harness: runs the shipped seeker beside a bare Xlib floor (and the plain-SDL2 peer) on a private Xvfb and under weston, measured from outside.
//
// The display and its grabs are in display.h, recognising frames in
// frames.h, the figures of one run in measure.h, the table and files in report.h.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "frames.h"
#include "measure.h"
#include "report.h"
#include "rtt.h"

namespace bench {
namespace {

int usage()
{
    std::fprintf(
        stderr,
        "usage: seeker_bench --seeker PATH [--backend NAME] --floor PATH [--peer PATH] [--out DIR] [--runs N]\n"
        "                    [--interval MS] [--warmup S] [--window S] [--frames N] [--display x11|wayland|both]\n"
        "                    [--scale N]\n"
        "       seeker_bench --rtt --proxy PATH --seeker PATH --peer PATH [same options]\n");
    return 2;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv)
{
    using namespace bench;
    Options o;
    // --rtt: the period against the display's round trip. Its ten settings
    // and runs take shorter windows; frames at a 30 ms round trip are slow.
    const bool rtt = argc > 1 && std::string(argv[1]) == "--rtt";
    if (rtt) {
        o.window_s = 6;
        o.frames = 200;
    }
    for (int i = rtt ? 2 : 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string v = argv[++i];
        if (a == "--seeker") {
            o.seeker = v;
        } else if (a == "--backend") {
            o.backend = v;
        } else if (a == "--floor") {
            o.floor = v;
        } else if (a == "--peer") {
            o.peer = v;
        } else if (a == "--out") {
            o.out_dir = v;
        } else if (a == "--runs") {
            o.runs = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--interval") {
            o.interval_ms = std::atof(v.c_str());
        } else if (a == "--warmup") {
            o.warmup_s = std::atof(v.c_str());
        } else if (a == "--window") {
            o.window_s = std::atof(v.c_str());
        } else if (a == "--frames") {
            o.frames = std::atoi(v.c_str());
        } else if (a == "--display") {
            if (v == "x11") {
                o.displays = {DisplayKind::x11};
            } else if (v == "wayland") {
                o.displays = {DisplayKind::wayland};
            } else if (v == "both") {
                o.displays = {DisplayKind::x11, DisplayKind::wayland};
            } else {
                return usage();
            }
        } else if (a == "--scale" && !rtt) {
            // The seeker at scale 1 and at scale N on X11, side by side.
            o.scale = std::atoi(v.c_str());
            if (o.scale < 2) {
                return usage();
            }
            o.displays = {DisplayKind::x11};
        } else if (a == "--proxy" && rtt) {
            o.proxy = v;
        } else {
            return usage();
        }
    }
    if (o.seeker.empty() || (rtt ? o.peer.empty() : o.floor.empty())) {
        return usage();
    }

    // Enough expected frames for the whole window even at a slow frame rate.
    const int frames_needed = static_cast<int>((o.give_up_s + 1) * 1000 / 20) + 1;
    const Expected e = expect(frames_needed);
    if (rtt) {
        return o.proxy.empty() ? usage() : run_rtt(o, e);
    }

    const std::string load_before = load_average();
    std::vector<DisplayResults> results;
    for (const DisplayKind display : o.displays) {
        results.push_back(DisplayResults{display, {}, {}, {}, {}, ""});
    }
    for (int run = 0; run < o.runs; ++run) {
        for (DisplayResults& d : results) {
            if (!d.error.empty()) {
                continue;
            }
            // The seeker, and beside it the floor (an X11 program: on X11 only)
            // and the peer when asked for; or, with --scale, the seeker at
            // scale 1 and at the scale asked for.
            struct Entry {
                Kind kind;
                int scale;
            };
            std::vector<Entry> kinds{{Kind::seeker, 1}};
            if (o.scale > 1) {
                kinds.push_back({Kind::seeker, o.scale});
            } else {
                if (d.display == DisplayKind::x11) {
                    kinds.push_back({Kind::floor, 1});
                }
                if (!o.peer.empty()) {
                    kinds.push_back({Kind::peer, 1});
                }
            }
            // Alternate the order so no program always runs on a warmer machine.
            if (run % 2 == 1) {
                std::reverse(kinds.begin(), kinds.end());
            }
            for (const auto [kind, scale] : kinds) {
                const std::string& program = kind == Kind::seeker ? o.seeker : kind == Kind::floor ? o.floor : o.peer;
                Result r = measure(kind, d.display, program, e, o, scale);
                std::fprintf(
                    stderr,
                    "run %d %-7s %-6s x%d %s period %.3f ms (mean %.3f)  cpu %.2f %% (schedstat %.3f %%)  rss %.1f MB  "
                    "anon %.1f MB  first frame %.1f ms  (frames %d, missed %d, unrecognised %d, whole window %s, "
                    "grab %.3f ms) GL [%s] %s\n",
                    run + 1, display_name(d.display), kind_name(kind), scale, r.ok ? "ok " : "ERR", r.period_ms,
                    r.mean_period_ms, r.cpu_pct, r.run_pct, r.rss_mb, r.anon_mb, r.first_frame_ms, r.frames, r.jumps,
                    r.unmatched, r.whole_ok ? "ok" : "WRONG", r.grab_ms, r.gl_libraries.c_str(), r.error.c_str());
                if (!r.ok) {
                    // The other display is still measured; this one is reported as not measured.
                    d.error = program + ": " + r.error;
                    std::fprintf(stderr, "seeker_bench: on %s, %s\n", display_name(d.display), d.error.c_str());
                    break;
                }
                (scale > 1              ? d.scaled
                 : kind == Kind::seeker ? d.ours
                 : kind == Kind::floor  ? d.floors
                                        : d.peers)
                    .push_back(std::move(r));
            }
        }
    }
    report(results, o, load_before);
    return std::all_of(results.begin(), results.end(), [](const DisplayResults& d) { return d.error.empty(); }) ? 0 : 1;
}
