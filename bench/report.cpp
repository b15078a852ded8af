// Benchmark, reporting: the Markdown table, bench.json and frame_periods.dat from the runs' results.
#include "report.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace bench {
namespace {

struct Row {
    double period_ms = NAN, cpu_pct = NAN, rss_mb = NAN, first_frame_ms = NAN, run_pct = NAN, mean_period_ms = NAN,
           anon_mb = NAN;
};

Row median_row(const std::vector<Result>& runs)
{
    std::vector<double> p, c, m, f, x, q, n;
    for (const auto& r : runs) {
        n.push_back(r.anon_mb);
        q.push_back(r.mean_period_ms);
        x.push_back(r.run_pct);
        p.push_back(r.period_ms);
        c.push_back(r.cpu_pct);
        m.push_back(r.rss_mb);
        f.push_back(r.first_frame_ms);
    }
    return Row{median(p), median(c), median(m), median(f), median(x), median(q), median(n)};
}

std::string fmt(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string first_line_of(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            auto v = line.substr(line.find_first_of(":=") + 1);
            v.erase(0, v.find_first_not_of(" \t\""));
            while (!v.empty() && (v.back() == '"' || v.back() == ' ')) {
                v.pop_back();
            }
            return v;
        }
    }
    return "?";
}

std::string json_escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            out += ' ';
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string json_number(double v, int decimals) { return std::isfinite(v) ? fmt(v, decimals) : "null"; }

std::string json_result(const Result& r)
{
    std::ostringstream j;
    j << "{\"ok\": " << (r.ok ? "true" : "false") << ", \"error\": \"" << json_escape(r.error)
      << "\", \"frame_period_ms\": " << json_number(r.period_ms, 3)
      << ", \"mean_frame_period_ms\": " << json_number(r.mean_period_ms, 3)
      << ", \"cpu_percent\": " << json_number(r.cpu_pct, 3)
      << ", \"cpu_percent_schedstat\": " << json_number(r.run_pct, 3)
      << ", \"peak_rss_mb\": " << json_number(r.rss_mb, 2) << ", \"rss_anon_mb\": " << json_number(r.anon_mb, 2)
      << ", \"first_frame_ms\": " << json_number(r.first_frame_ms, 1) << ", \"frames\": " << r.frames
      << ", \"missed_distinct_frames\": " << r.jumps << ", \"unrecognised_grabs\": " << r.unmatched
      << ", \"whole_window_check\": " << (r.whole_ok ? "true" : "false") << ", \"grabs\": " << r.grabs
      << ", \"mean_grab_ms\": " << json_number(r.grab_ms, 3) << ", \"gl_libraries\": \"" << json_escape(r.gl_libraries)
      << "\", \"note\": \"" << json_escape(r.note) << "\"}";
    return j.str();
}

// Ratios get three decimals throughout.
std::string json_row(const Row& r, bool ratio = false)
{
    std::ostringstream j;
    j << "{\"frame_period_ms\": " << json_number(r.period_ms, 3)
      << ", \"mean_frame_period_ms\": " << json_number(r.mean_period_ms, 3)
      << ", \"cpu_percent\": " << json_number(r.cpu_pct, 3)
      << ", \"cpu_percent_schedstat\": " << json_number(r.run_pct, 3)
      << ", \"peak_rss_mb\": " << json_number(r.rss_mb, ratio ? 3 : 2)
      << ", \"rss_anon_mb\": " << json_number(r.anon_mb, ratio ? 3 : 2)
      << ", \"first_frame_ms\": " << json_number(r.first_frame_ms, ratio ? 3 : 1) << "}";
    return j.str();
}

// One target: what was measured, its limit, and whether it was met.
struct Target {
    std::string what;
    std::string measured;
    std::string limit;
    bool judged = true;  // false when its limit needs a figure this run did not take
    bool met = false;
};

// One display's medians, the seeker's ratios to the floor and to the peer, and its targets.
struct Block {
    DisplayKind display;
    Row ours, floor, peer, vs_floor, vs_peer;
    bool has_floor = false;
    bool has_peer = false;
    std::string peer_note;
    std::string gl_libraries;  // mapped by any of the seeker's runs
    std::vector<Target> targets;
    std::string error;      // why it was not measured
    Row scaled, vs_scale1;  // the seeker at the scale asked for, and its ratios to the seeker at scale 1
    bool has_scaled = false;
};

Row ratio_of(const Row& a, const Row& b)
{
    return Row{a.period_ms / b.period_ms, a.cpu_pct / b.cpu_pct,
               a.rss_mb / b.rss_mb,       a.first_frame_ms / b.first_frame_ms,
               a.run_pct / b.run_pct,     a.mean_period_ms / b.mean_period_ms,
               a.anon_mb / b.anon_mb};
}

const char* json_bool(bool ok) { return ok ? "true" : "false"; }

// A target "measured <= limit"; not judged when either is not a number.
Target at_most(const std::string& what, double measured, double limit, int decimals, const std::string& unit,
               const std::string& how)
{
    Target t{what, fmt(measured, decimals) + unit, "<= " + fmt(limit, decimals) + unit + how, true, false};
    t.judged = std::isfinite(measured) && std::isfinite(limit);
    t.met = t.judged && measured <= limit;
    if (!t.judged) {
        t.limit = "<= ?" + how;
    }
    return t;
}

// On X11, against the floor beside it in the same run: time to first frame
// at most 1.5 times the floor's, peak RSS at most twice, CPU at most 1.3
// times; the frame period as before, a median of at most 20.30 ms. The CPU
// is the threads' run time from schedstat: the same time as utime + stime,
// but to the nanosecond, where a floor's 10 s window holds only a handful
// of 10 ms clock ticks.
void x11_targets(Block& b)
{
    b.targets.push_back(
        at_most("time to first frame, seeker / floor", b.vs_floor.first_frame_ms, 1.5, 2, "",
                " (floor " + fmt(b.floor.first_frame_ms, 0) + " ms, seeker " + fmt(b.ours.first_frame_ms, 0) + " ms)"));
    b.targets.push_back(at_most("peak RSS (VmHWM), seeker / floor", b.vs_floor.rss_mb, 2.0, 2, "",
                                " (floor " + fmt(b.floor.rss_mb, 1) + " MB, seeker " + fmt(b.ours.rss_mb, 1) + " MB)"));
    b.targets.push_back(
        at_most("CPU (schedstat), seeker / floor", b.vs_floor.run_pct, 1.3, 2, "",
                " (floor " + fmt(b.floor.run_pct, 3) + " %, seeker " + fmt(b.ours.run_pct, 3) + " % of a core)"));
    b.targets.push_back(at_most("frame period, median", b.ours.period_ms, 20.30, 2, " ms", ""));
}

// On X11 at a scale (--scale N), against the seeker at scale 1 beside it
// in the same run: CPU at most twice scale 1's, though each frame's blocks
// are N x N device pixels; the frame period as at scale 1, a median of at
// most 20.30 ms.
void scale_targets(Block& b, int scale)
{
    const std::string at = "at scale " + std::to_string(scale);
    b.targets.push_back(at_most(
        "CPU (schedstat), seeker " + at + " / at scale 1", b.vs_scale1.run_pct, 2.0, 2, "",
        " (scale 1 " + fmt(b.ours.run_pct, 3) + " %, " + at + " " + fmt(b.scaled.run_pct, 3) + " % of a core)"));
    b.targets.push_back(at_most("frame period " + at + ", median", b.scaled.period_ms, 20.30, 2, " ms", ""));
}

// On Wayland: no OpenGL, EGL, GBM or Vulkan library in the seeker's maps;
// peak RSS at most 20 MB under weston; CPU at most 1.3 times the seeker's
// own on X11 in the same run plus 0.2 % of a core; and the frame period as
// before, a mean at most 0.10 ms above X11's. (The median is for
// information: weston repaints on a clock of its own, so single periods on
// screen scatter around the program's.)
void wayland_targets(Block& b, const Block* x11)
{
    Target gl{"OpenGL, EGL, GBM or Vulkan library in /proc/PID/maps", b.gl_libraries.empty() ? "none" : b.gl_libraries,
              "none", true, b.gl_libraries.empty()};
    b.targets.push_back(gl);
    b.targets.push_back(at_most("peak RSS (VmHWM) under weston", b.ours.rss_mb, 20.0, 1, " MB", ""));
    const double cpu_limit = x11 != nullptr ? 1.3 * x11->ours.run_pct + 0.2 : NAN;
    b.targets.push_back(
        at_most("CPU (schedstat), % of a core", b.ours.run_pct, cpu_limit, 3, " %", " (1.3 x X11's + 0.2)"));
    const double period_limit = x11 != nullptr ? x11->ours.mean_period_ms + 0.10 : NAN;
    b.targets.push_back(
        at_most("frame period, mean", b.ours.mean_period_ms, period_limit, 2, " ms", " (X11's + 0.10)"));
}

}  // namespace

std::string today()
{
    char date[32];
    const std::time_t wall = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&wall));
    return date;
}

std::string machine_description()
{
    utsname u{};
    uname(&u);
    const std::string cpu_model = first_line_of("/proc/cpuinfo", "model name");
    const std::string os = first_line_of("/etc/os-release", "PRETTY_NAME");
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return std::to_string(cores) + " cores (nproc), " + cpu_model + ", " + os + ", Linux " + u.release;
}

const char* kind_name(Kind kind) { return kind == Kind::seeker ? "seeker" : kind == Kind::floor ? "floor" : "peer"; }

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + ", " + five + ", " + fifteen;
}

void report(const std::vector<DisplayResults>& results, const Options& o, const std::string& load_before)
{
    std::vector<Block> blocks;
    for (const DisplayResults& d : results) {
        Block b{d.display,
                median_row(d.ours),
                median_row(d.floors),
                median_row(d.peers),
                Row{},
                Row{},
                !d.floors.empty(),
                !d.peers.empty(),
                d.peers.empty() ? "" : d.peers.front().note,
                "",
                {},
                d.error,
                Row{},
                Row{},
                false};
        b.vs_floor = ratio_of(b.ours, b.floor);
        b.vs_peer = ratio_of(b.ours, b.peer);
        b.has_scaled = !d.scaled.empty();
        b.scaled = median_row(d.scaled);
        b.vs_scale1 = ratio_of(b.scaled, b.ours);
        // Every library any run mapped, each once, in order of name.
        std::set<std::string> gl;
        for (const Result& r : d.ours) {
            std::istringstream names(r.gl_libraries);
            std::string name;
            while (std::getline(names, name, ',')) {
                const auto start = name.find_first_not_of(' ');
                if (start != std::string::npos) {
                    gl.insert(name.substr(start));
                }
            }
        }
        for (const std::string& name : gl) {
            b.gl_libraries += (b.gl_libraries.empty() ? "" : ", ") + name;
        }
        blocks.push_back(b);
    }
    const Block* x11 = nullptr;
    for (Block& b : blocks) {
        if (b.display == DisplayKind::x11 && b.error.empty()) {
            if (b.has_scaled) {
                scale_targets(b, o.scale);
            } else {
                x11_targets(b);
            }
            x11 = &b;
        }
    }
    for (Block& b : blocks) {
        if (b.display == DisplayKind::wayland && b.error.empty()) {
            wayland_targets(b, x11);
        }
    }

    const std::string date = today();
    const std::string scaled_screen = std::to_string(std::max(1024, kWidth * o.scale)) + "x" +
                                      std::to_string(std::max(768, kHeight * o.scale)) + "x24";
    const std::string machine = machine_description() + ", Xvfb 1024x768x24" +
                                (o.scale > 1 ? " at scale 1, " + scaled_screen + " with Xft.dpi " +
                                                   std::to_string(96 * o.scale) + " at scale " + std::to_string(o.scale)
                                             : "");
    const std::string load =
        "load average (1, 5, 15 min) " + load_before + " at the start, " + load_average() + " at the end";

    std::ostringstream table;
    table << "Measured " << date << " on " << machine << "; " << load << "; medians of " << o.runs
          << " runs, each over >= " << o.frames << " frames and >= " << fmt(o.window_s, 0) << " s from "
          << fmt(o.warmup_s, 0) << " s after launch, the programs alternating in each run.";
    if (o.scale > 1) {
        table << " The seeker at scale 1 and at scale " << o.scale << " (each canvas pixel a block of " << o.scale
              << "x" << o.scale << " device pixels), each on an Xvfb of its own.";
    } else {
        table << " Floor: bench/floor_xlib.cpp (bare Xlib and MIT-SHM, X11 only). Wayland: weston (X11 backend, "
                 "pixman renderer, kiosk shell, one 640x480 output) in the same kind of Xvfb.";
    }
    for (const Block& b : blocks) {
        if (b.has_peer) {
            table << " Peer on " << display_name(b.display) << ": " << b.peer_note << ".";
        }
    }
    table << "\n\n";
    table << "| program | frame period, median (ms) | frame period, mean (ms) | CPU, utime+stime (% of one core) | "
             "CPU, schedstat (%) | peak RSS (MB) | private memory, RssAnon (MB) | time to first frame (ms) |\n";
    table << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    const auto row = [&](const std::string& name, const Row& r, int d0, int d1, int d2, int d3) {
        table << "| " << name << " | " << fmt(r.period_ms, d0) << " | " << fmt(r.mean_period_ms, d0) << " | "
              << fmt(r.cpu_pct, d1) << " | " << fmt(r.run_pct, d1 + 1) << " | " << fmt(r.rss_mb, d2) << " | "
              << fmt(r.anon_mb, d2) << " | " << fmt(r.first_frame_ms, d3) << " |\n";
    };
    for (const Block& b : blocks) {
        if (!b.error.empty()) {
            continue;
        }
        const std::string on = std::string(" on ") + display_name(b.display);
        row("seeker (shipped, `default` preset" + (o.backend.empty() ? "" : ", " + o.backend + " backend") + ")" +
                (b.has_scaled ? " at scale 1" : "") + on,
            b.ours, 2, 2, 1, 0);
        if (b.has_scaled) {
            const std::string at = "at scale " + std::to_string(o.scale);
            row("seeker " + at + " (Xft.dpi " + std::to_string(96 * o.scale) + ")" + on, b.scaled, 2, 2, 1, 0);
            row("seeker " + at + " / at scale 1" + on, b.vs_scale1, 3, 3, 3, 3);
        }
        if (b.has_floor) {
            row("bare Xlib floor" + on, b.floor, 2, 2, 1, 0);
            row("seeker / floor" + on, b.vs_floor, 3, 3, 3, 3);
        }
        if (b.has_peer) {
            row("plain SDL2 peer" + on, b.peer, 2, 2, 1, 0);
            row("seeker / peer" + on, b.vs_peer, 3, 3, 3, 3);
        }
    }
    table << "\n| display | target for the seeker | measured | limit | met |\n|---|---|---:|---|---|\n";
    for (const Block& b : blocks) {
        if (!b.error.empty()) {
            std::string why = b.error;  // one table row: what the program said goes on one line
            std::replace(why.begin(), why.end(), '\n', ' ');
            std::replace(why.begin(), why.end(), '|', '/');
            table << "| " << display_name(b.display) << " | every target | not measured: " << why
                  << " | | not judged |\n";
        }
        for (const Target& t : b.targets) {
            table << "| " << display_name(b.display) << " | " << t.what << " | " << t.measured << " | " << t.limit
                  << " | "
                  << (!t.judged ? "not judged"
                      : t.met   ? "yes"
                                : "**no**")
                  << " |\n";
        }
    }
    std::cout << table.str() << std::flush;

    std::ostringstream json;
    json << "{\n  \"date\": \"" << date << "\",\n  \"machine\": \"" << json_escape(machine)
         << "\",\n  \"load_average_before\": \"" << load_before << "\",\n  \"load_average_after\": \"" << load_average()
         << "\",\n  \"runs\": " << o.runs << ",\n  \"grab_interval_ms\": " << o.interval_ms << ",\n  \"displays\": {";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        const DisplayResults& d = results[i];
        json << (i ? "," : "") << "\n    \"" << display_name(b.display) << "\": {\n      \"error\": \""
             << json_escape(b.error) << "\",\n      \"seeker\": " << json_row(b.ours);
        if (b.has_floor) {
            json << ",\n      \"floor\": " << json_row(b.floor)
                 << ",\n      \"seeker_over_floor\": " << json_row(b.vs_floor, true);
        }
        if (b.has_scaled) {
            json << ",\n      \"scale\": " << o.scale << ",\n      \"seeker_at_scale\": " << json_row(b.scaled)
                 << ",\n      \"seeker_at_scale_over_scale_1\": " << json_row(b.vs_scale1, true);
        }
        if (b.has_peer) {
            json << ",\n      \"peer\": " << json_row(b.peer)
                 << ",\n      \"seeker_over_peer\": " << json_row(b.vs_peer, true) << ",\n      \"peer_note\": \""
                 << json_escape(b.peer_note) << "\"";
        }
        json << ",\n      \"targets\": [";
        for (std::size_t k = 0; k < b.targets.size(); ++k) {
            const Target& t = b.targets[k];
            json << (k ? ",\n        " : "\n        ") << "{\"target\": \"" << json_escape(t.what)
                 << "\", \"measured\": \"" << json_escape(t.measured) << "\", \"limit\": \"" << json_escape(t.limit)
                 << "\", \"met\": " << (t.judged ? json_bool(t.met) : "null") << "}";
        }
        json << "\n      ],\n      \"per_run\": {";
        const auto runs = [&](const char* name, const std::vector<Result>& rs, bool first) {
            json << (first ? "" : ",") << "\n        \"" << name << "\": [";
            for (std::size_t k = 0; k < rs.size(); ++k) {
                json << (k ? ",\n          " : "\n          ") << json_result(rs[k]);
            }
            json << "\n        ]";
        };
        runs("seeker", d.ours, true);
        runs("floor", d.floors, false);
        runs("peer", d.peers, false);
        runs("seeker_at_scale", d.scaled, false);
        json << "\n      }\n    }";
    }
    json << "\n  }\n}\n";

    std::ofstream(o.out_dir + "/bench.json") << json.str();
    std::ofstream(o.out_dir + "/bench.md") << table.str();
    // Every frame period of every run, one column per program and display, for the plot.
    std::vector<std::vector<double>> columns;
    std::ofstream periods(o.out_dir + "/frame_periods.dat");
    periods << "# frame period (ms):";
    for (const DisplayResults& d : results) {
        // The seeker at a scale (--scale) is its own column, "seeker-at-scale-N".
        const Kind kinds[] = {Kind::seeker, Kind::floor, Kind::peer, Kind::seeker};
        for (int column = 0; column < 4; ++column) {
            const Kind kind = kinds[column];
            const std::vector<Result>& runs = column == 3            ? d.scaled
                                              : kind == Kind::seeker ? d.ours
                                              : kind == Kind::floor  ? d.floors
                                                                     : d.peers;
            if (runs.empty()) {
                continue;
            }
            periods << ' ' << kind_name(kind) << (column == 3 ? "-at-scale-" + std::to_string(o.scale) : "") << '_'
                    << display_name(d.display);
            std::vector<double> all;
            for (const auto& r : runs) {
                all.insert(all.end(), r.periods_ms.begin(), r.periods_ms.end());
            }
            columns.push_back(std::move(all));
        }
    }
    periods << '\n';
    std::size_t longest = 0;
    for (const auto& c : columns) {
        longest = std::max(longest, c.size());
    }
    for (std::size_t i = 0; i < longest; ++i) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            periods << (c ? " " : "") << (i < columns[c].size() ? fmt(columns[c][i], 4) : "NaN");
        }
        periods << '\n';
    }
}

}  // namespace bench
