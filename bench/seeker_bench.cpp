// Benchmark harness: runs the shipped seeker beside bare floors (and the plain-SDL2 peer) on private displays, measured from outside.
//
// The displays and their grabs are in display.h and servers.h, recognising
// frames in frames.h, one run's figures in measure.h, the steady runs'
// report in report.h, the first frames in startup.h, the round trip's runs
// in rtt.h. The programs beside the seeker are found where the build put
// them (SEEKER_BENCH_* paths).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frames.h"
#include "measure.h"
#include "output.h"
#include "report.h"
#include "rtt.h"
#include "startup.h"

namespace bench {
namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: seeker_bench [--rtt] --seeker PATH [--backend NAME] [--with-peer] [--out DIR] [--runs N]\n"
                 "                    [--first-runs N] [--interval MS] [--warmup S] [--window S] [--frames N]\n"
                 "                    [--display x11|wayland|both] [--scale N]\n");
    return 2;
}

// Applies one option and its value; false for an unknown option or a bad value.
bool apply(Options& o, const std::string& a, const std::string& v)
{
    const std::map<std::string, std::function<void()>> setters{
        {"--seeker", [&] { o.programs.seeker = v; }},
        {"--backend", [&] { o.backend = v; }},
        {"--out", [&] { o.out_dir = v; }},
        {"--runs", [&] { o.runs = std::max(1, std::atoi(v.c_str())); }},
        {"--first-runs", [&] { o.first_runs = std::max(1, std::atoi(v.c_str())); }},
        {"--interval", [&] { o.interval_ms = std::atof(v.c_str()); }},
        {"--warmup", [&] { o.warmup_s = std::atof(v.c_str()); }},
        {"--window", [&] { o.window_s = std::atof(v.c_str()); }},
        {"--frames", [&] { o.frames = std::atoi(v.c_str()); }},
        {"--scale", [&] { o.scale = std::atoi(v.c_str()), o.displays = {DisplayKind::x11}; }},
        {"--display", [&] {
             o.displays = v == "x11"       ? std::vector<DisplayKind>{DisplayKind::x11}
                          : v == "wayland" ? std::vector<DisplayKind>{DisplayKind::wayland}
                                           : std::vector<DisplayKind>{DisplayKind::x11, DisplayKind::wayland};
         }}};
    const auto it = setters.find(a);
    if (it == setters.end() || (a == "--display" && v != "x11" && v != "wayland" && v != "both")) {
        return false;
    }
    it->second();
    return a != "--scale" || o.scale >= 2;
}

// Reads the options into `o`; false when they make no sense. `rtt` is set for --rtt.
bool parse(int argc, char** argv, Options& o, bool& rtt)
{
    rtt = argc > 1 && std::string(argv[1]) == "--rtt";
    if (rtt) {
        // Its settings and runs take shorter windows; frames at a 30 ms round trip are slow.
        o.window_s = 6;
        o.frames = 200;
        o.first_runs = 7;
        o.with_peer = true;
    }
    for (int i = rtt ? 2 : 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--with-peer") {
            o.with_peer = true;
        } else if (i + 1 >= argc || !apply(o, a, argv[++i]) || (rtt && a == "--scale")) {
            return false;
        }
    }
    return !o.programs.seeker.empty();
}

// A steady run's programs (and scales): the seeker, and beside it the Xlib
// floor (on X11) and the peer when asked for; or, with --scale, the seeker
// at scale 1 and at the scale asked for. The order alternates from run to run.
std::vector<std::pair<Kind, int>> jobs_of(DisplayKind display, const Options& o, int run)
{
    std::vector<std::pair<Kind, int>> jobs{{Kind::seeker, 1}};
    if (o.scale > 1) {
        jobs.emplace_back(Kind::seeker, o.scale);
    } else if (display == DisplayKind::x11) {
        jobs.emplace_back(Kind::floor_xlib, 1);
    }
    if (o.with_peer && o.scale == 1) {
        jobs.emplace_back(Kind::peer, 1);
    }
    if (run % 2 == 1) {
        std::reverse(jobs.begin(), jobs.end());
    }
    return jobs;
}

std::vector<DisplayResults> measure_steady(const Options& o, const Expected& e)
{
    std::vector<DisplayResults> results;
    for (const DisplayKind display : o.displays) {
        results.push_back(DisplayResults{display, {}, {}, ""});
    }
    for (int run = 0; run < o.runs; ++run) {
        for (DisplayResults& d : results) {
            for (const auto& [kind, scale] : jobs_of(d.display, o, run)) {
                if (!d.error.empty()) {
                    break;  // the other display is still measured; this one is reported as not measured
                }
                Result r = measure(kind, Setting{d.display, scale, -1, false}, e, o);
                std::fprintf(stderr,
                             "run %d %-7s %-10s x%d %s period %.3f ms (mean %.3f)  cpu %.2f %% (schedstat %.3f %%)  "
                             "rss %.1f MB  anon %.1f MB  first frame %.1f ms  (frames %d, missed %d, unrecognised %d, "
                             "whole window %s, grab %.3f ms) GL [%s] %s\n",
                             run + 1, display_name(d.display), kind_name(kind), scale, r.ok ? "ok " : "ERR",
                             r.period_ms, r.mean_period_ms, r.cpu_pct, r.run_pct, r.rss_mb, r.anon_mb, r.first_frame_ms,
                             r.frames, r.jumps, r.unmatched, r.whole_ok ? "ok" : "WRONG", r.grab_ms,
                             r.gl_libraries.c_str(), r.error.c_str());
                if (!r.ok) {
                    d.error = kind_name(kind) + std::string(": ") + r.error;
                } else {
                    (scale > 1 ? d.scaled : d.runs[kind]).push_back(std::move(r));
                }
            }
        }
    }
    return results;
}

// What the report says of its runs, before the tables.
std::string preamble(const Options& o, const std::string& load_before)
{
    const std::string scaled = std::to_string(std::max(1024, kWidth * o.scale)) + "x" +
                               std::to_string(std::max(768, kHeight * o.scale)) + "x24";
    std::string s = "Measured " + today() + " on " + machine_description() + ", Xvfb 1024x768x24" +
                    (o.scale > 1 ? ", " + scaled + " with Xft.dpi " + std::to_string(96 * o.scale) + " at scale " +
                                       std::to_string(o.scale)
                                 : "") +
                    "; load average " + load_before + " at the start, " + load_average() +
                    " at the end. The seeker: " + (o.backend.empty() ? "" : o.backend + " backend, ") +
                    "`default` preset. Steady figures: medians of " + std::to_string(o.runs) +
                    " runs, each over >= " + std::to_string(o.frames) + " frames and >= " + fixed(o.window_s, 0) +
                    " s from " + fixed(o.warmup_s, 0) + " s after launch";
    if (o.scale == 1) {
        s += "; first frames: " + std::to_string(o.first_runs) +
             " runs of each program; libdecor's plugin: " + (libdecor_plugin().empty() ? "none" : libdecor_plugin());
    }
    return s + ".\n\n";
}

int run_steady(const Options& o, const Expected& e)
{
    const std::string load_before = load_average();
    const std::vector<DisplayResults> results = measure_steady(o, e);
    std::vector<StartUp> starts = o.scale == 1 ? local_start_ups(o) : std::vector<StartUp>{};
    measure_start_ups(starts, e, o);
    std::vector<Target> targets = steady_targets(results, o);
    const std::vector<Target> more = start_up_targets(starts);
    targets.insert(targets.end(), more.begin(), more.end());
    const std::string md = preamble(o, load_before) + steady_table(results, o) +
                           (starts.empty() ? "" : "\n" + start_up_table(starts)) + "\n" + targets_table(targets);
    std::cout << md << std::flush;
    Json json;
    json.text("date", today()).text("machine", machine_description()).text("load_average_before", load_before);
    json.text("load_average_after", load_average())
        .integer("runs", o.runs)
        .number("grab_interval_ms", o.interval_ms, 2);
    json.raw("displays", steady_json(results, o)).raw("first_frames", start_up_json(starts));
    json.raw("targets", targets_json(targets));
    const bool written = write_file(o.out_dir + "/bench.md", md) && write_file(o.out_dir + "/bench.json", json.str());
    write_periods(results, o, o.out_dir + "/frame_periods.dat");
    // Status 1: a display could not be measured (its rows say why); the rest is reported all the same.
    const bool all =
        std::all_of(results.begin(), results.end(), [](const DisplayResults& d) { return d.error.empty(); });
    return written && all ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv)
{
    using namespace bench;
    Options o;
    o.programs = Programs{"",
                          SEEKER_BENCH_FLOOR_XLIB,
                          SEEKER_BENCH_FLOOR_XCB,
                          SEEKER_BENCH_FLOOR_WAYLAND,
                          SEEKER_BENCH_PEER,
                          SEEKER_BENCH_PROXY};
    bool rtt = false;
    if (!parse(argc, argv, o, rtt)) {
        return usage();
    }
    // Enough expected frames for the whole window even at a slow frame rate.
    const Expected e = expect(static_cast<int>((o.give_up_s + 1) * 1000 / 20) + 1);
    return rtt ? run_rtt(o, e) : run_steady(o, e);
}
