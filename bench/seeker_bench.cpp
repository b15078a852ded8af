// Benchmark harness: runs the shipped seeker and the plain-SDL2 peer on a private Xvfb and under weston, and measures them from outside.
//
// The display and its grabs are in display.h, recognising frames in
// frames.h, the figures of one run in measure.h, the table and files in report.h.
#include <algorithm>
#include <array>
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
    std::fprintf(stderr,
                 "usage: seeker_bench --seeker PATH --peer PATH [--out DIR] [--runs N] [--interval MS]\n"
                 "                    [--warmup S] [--window S] [--frames N] [--display x11|wayland|both]\n"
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
        } else if (a == "--proxy" && rtt) {
            o.proxy = v;
        } else {
            return usage();
        }
    }
    if (o.seeker.empty() || o.peer.empty()) {
        return usage();
    }

    // Enough expected frames for the whole window even at a slow frame rate.
    const int frames_needed = static_cast<int>((o.give_up_s + 1) * 1000 / 20) + 1;
    const Expected e = expect(frames_needed);
    if (rtt) {
        return o.proxy.empty() ? usage() : run_rtt(o, e);
    }

    std::vector<DisplayResults> results;
    for (const DisplayKind display : o.displays) {
        results.push_back(DisplayResults{display, {}, {}});
    }
    for (int run = 0; run < o.runs; ++run) {
        for (DisplayResults& d : results) {
            // Alternate the order so neither program always runs on a warmer machine.
            for (const Kind kind : run % 2 == 0 ? std::array<Kind, 2>{Kind::seeker, Kind::peer}
                                                : std::array<Kind, 2>{Kind::peer, Kind::seeker}) {
                const bool is_seeker = kind == Kind::seeker;
                Result r = measure(kind, d.display, is_seeker ? o.seeker : o.peer, e, o);
                std::fprintf(stderr,
                             "run %d %-7s %-6s %s period %.3f ms (mean %.3f)  cpu %.2f %% (schedstat %.3f %%)  rss %.1f MB  "
                             "anon %.1f MB  first frame %.1f ms  (frames %d, missed %d, unrecognised %d, whole window %s, "
                             "grab %.3f ms) %s\n",
                             run + 1, display_name(d.display), is_seeker ? "seeker" : "peer", r.ok ? "ok " : "ERR",
                             r.period_ms, r.mean_period_ms, r.cpu_pct, r.run_pct, r.rss_mb, r.anon_mb, r.first_frame_ms,
                             r.frames, r.jumps, r.unmatched, r.whole_ok ? "ok" : "WRONG", r.grab_ms, r.error.c_str());
                if (!r.ok) {
                    std::fprintf(stderr, "seeker_bench: %s on %s: %s\n", is_seeker ? o.seeker.c_str() : o.peer.c_str(),
                                 display_name(d.display), r.error.c_str());
                    return 1;
                }
                (is_seeker ? d.ours : d.peers).push_back(std::move(r));
            }
        }
    }
    report(results, o);
    return 0;
}
