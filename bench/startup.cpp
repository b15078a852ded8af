// Benchmark, the start-up: first-frame runs in turn, their medians against the floor's, the targets and the JSON.
#include "startup.h"

#include <glob.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report.h"

namespace bench {
namespace {

// The first-frame times of one program in the order they were run; empty when it has no successful
// run in this setting.
std::vector<double> first_frames(const StartUp& s, Kind kind)
{
    std::vector<double> v;
    const auto it = s.runs.find(kind);
    if (it != s.runs.end()) {
        for (const Result& r : it->second) {
            v.push_back(r.first_frame_ms);
        }
    }
    return v;
}

double median_of(const StartUp& s, Kind kind) { return median(first_frames(s, kind)); }

// Fixes one order, the seeker, its floor, then the others, which the run rotation, the table's
// rows and the JSON share.
std::vector<Kind> kinds_of(const StartUp& s)
{
    std::vector<Kind> kinds{Kind::seeker, s.floor};
    kinds.insert(kinds.end(), s.others.begin(), s.others.end());
    return kinds;
}

// One run of one program, tried up to three times; false, with the setting's why_not said, when none got a first frame.
bool run_one(StartUp& s, Kind kind, const Expected& e, const Options& o)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        Result r = measure(kind, s.where, e, o, true);
        std::fprintf(stderr, "start-up %-17s %-12s %s first frame %.1f ms %s\n", s.name.c_str(), kind_name(kind),
                     r.ok ? "ok " : "ERR", r.first_frame_ms, r.error.c_str());
        // The line above prints from r before it is moved into the list. Only successful runs are
        // stored, so failed attempts never enter a median.
        if (r.ok) {
            s.runs[kind].push_back(std::move(r));
            return true;
        }
        // Counts each failed attempt, the last one included. One failure followed by a success
        // leaves repeated at 1 and why_not empty; three failures add 3 and keep the third
        // attempt's error as the reason.
        ++s.repeated;
        s.why_not = attempt == 2 ? std::string(kind_name(kind)) + ": " + r.error : "";
    }
    return false;
}

}  // namespace

std::string libdecor_plugin()
{
    glob_t found{};
    std::string name;
    if (glob("/usr/lib/*/libdecor/plugins-1/libdecor-*.so", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        // glob sorts its matches, so with several plugins installed the first by path is named.
        // Cutting after the last slash leaves just the file name.
        name = found.gl_pathv[0];
        name = name.substr(name.rfind('/') + 1);
    }
    // Reached whether or not something matched; found starts zeroed, so there is a defined
    // structure to release in either case.
    globfree(&found);
    return name;
}

std::vector<StartUp> local_start_ups(const Options& o)
{
    std::vector<StartUp> out;
    for (const DisplayKind d : o.displays) {
        if (d == DisplayKind::x11) {
            // The limit of 1.0 asks the seeker to be no slower than the Xlib floor by median; the
            // XCB floor is measured alongside and does not enter the ratio.
            out.push_back(StartUp{"X11", Setting{}, Kind::floor_xlib, 1.0, {Kind::floor_xcb}, "", "", {}, 0});
            continue;
        }
        const std::string plugin = libdecor_plugin();
        // A missing plugin only withholds the verdict: the Wayland programs are still run and
        // appear in the table and the JSON.
        const std::string unjudged = plugin.empty() ? "libdecor's plugin is not installed" : "";
        Setting weston{DisplayKind::wayland, 1, -1, false};
        out.push_back(StartUp{"Wayland (weston)", weston, Kind::floor_wayland, 2.5, {}, unjudged, "", {}, 0});
        // The entry above holds its own copy of the setting, so changing the flag here affects
        // only the waypipe entry pushed next.
        weston.waypipe = true;
        out.push_back(StartUp{"Wayland (waypipe)", weston, Kind::floor_wayland, 2.0, {}, unjudged, "", {}, 0});
    }
    return out;
}

std::vector<StartUp> distant_start_ups()
{
    std::vector<StartUp> out;
    for (const double round_trip : {0.0, 10.0, 30.0}) {
        // The setting takes the delay of one direction, so a 10 ms round trip is passed as 5. A
        // round trip of 0 still goes through the proxy, unlike the -1 of the local settings, and
        // shows what the proxy itself costs.
        const Setting where{DisplayKind::x11, 1, round_trip / 2, false};
        const std::string name = "X11, +" + fixed(round_trip, 0) + " ms";
        // With no added delay the limit is NaN, which makes start_up_targets leave the setting
        // out; at 10 and 30 ms the seeker may take 1.5 times the XCB floor's median.
        out.push_back(
            StartUp{name, where, Kind::floor_xcb, round_trip > 0 ? 1.5 : NAN, {Kind::floor_xlib}, "", "", {}, 0});
    }
    return out;
}

// Fills in runs, repeated and why_not, so it has to come before the table, targets and JSON are
// made. A program that fails three times ends its own setting, keeping the runs gathered so far,
// and the next setting still goes ahead.
void measure_start_ups(std::vector<StartUp>& settings, const Expected& e, const Options& o)
{
    for (StartUp& s : settings) {
        const std::vector<Kind> kinds = kinds_of(s);
        bool ok = true;
        for (int run = 0; run < o.first_runs && ok; ++run) {
            // Rotate the order so no program always runs first, on the coldest machine.
            for (std::size_t i = 0; i < kinds.size() && ok; ++i) {
                // With three programs, run 0 goes 0, 1, 2, run 1 goes 1, 2, 0 and run 2 goes 2, 0,
                // 1.
                ok = run_one(s, kinds[(i + static_cast<std::size_t>(run)) % kinds.size()], e, o);
            }
        }
    }
}

std::string start_up_table(const std::vector<StartUp>& settings)
{
    Table table({"setting", "program", "first frame, median (ms)", "least (ms)", "most (ms)", "/ floor"}, "llrrrr");
    for (const StartUp& s : settings) {
        // A setting without a single successful run gets no rows; its reason still shows among the
        // targets.
        if (s.runs.empty()) {
            continue;
        }
        for (const Kind kind : kinds_of(s)) {
            const std::vector<double> v = first_frames(s, kind);
            // For an empty list both iterators equal end() and must not be dereferenced, hence the
            // v.empty() tests below. This happens when a setting stopped before this program's
            // turn.
            const auto [least, most] = std::minmax_element(v.begin(), v.end());
            table.row({s.name, kind_name(kind), fixed(median(v), 1), v.empty() ? "" : fixed(*least, 1),
                       v.empty() ? "" : fixed(*most, 1),
                       kind == s.floor ? "" : fixed(median(v) / median_of(s, s.floor), 2)});
        }
    }
    return table.str();
}

std::vector<Target> start_up_targets(const std::vector<StartUp>& settings)
{
    std::vector<Target> out;
    for (const StartUp& s : settings) {
        const std::string what = std::string("first frame, seeker / ") + kind_name(s.floor);
        // The order of the tests matters: a failed measurement outranks a missing plugin, and both
        // outrank the limit, so no ratio is judged on incomplete runs.
        if (!s.why_not.empty()) {
            out.push_back(not_judged(s.name, what, "not measured: " + s.why_not));
        } else if (!s.unjudged.empty()) {
            out.push_back(not_judged(s.name, what, s.unjudged));
        } else if (std::isfinite(s.limit)) {
            // An empty why_not means that no program gave up, so both medians rest on full sets of
            // runs. Medians of 120 ms and 100 ms give 1.20, within a limit of 1.5.
            out.push_back(at_most(s.name, what, median_of(s, Kind::seeker) / median_of(s, s.floor), s.limit, 2));
        }
    }
    return out;
}

// Keeps every single time, not just the medians, and unlike the table includes settings with no
// runs, whose programs get empty arrays.
std::string start_up_json(const std::vector<StartUp>& settings)
{
    std::vector<std::string> items;
    for (const StartUp& s : settings) {
        Json runs;
        for (const Kind kind : kinds_of(s)) {
            std::vector<std::string> ms;
            for (const double v : first_frames(s, kind)) {
                ms.push_back(fixed(v, 1));
            }
            runs.raw(kind_key(kind), json_array(ms));
        }
        Json j;
        j.text("setting", s.name).text("floor", kind_key(s.floor)).number("limit", s.limit, 2);
        j.text("not_measured", s.why_not).integer("repeated_runs", s.repeated);
        items.push_back(j.raw("first_frame_ms", runs.str()).str());
    }
    return json_array(items);
}

}  // namespace bench
