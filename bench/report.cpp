// Benchmark, reporting the steady runs: the Markdown table, the targets, the JSON and frame_periods.dat.
#include "report.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace bench {
namespace {

// The medians of one program's runs (or the ratios of two programs' medians).
struct Row {
    double period_ms = NAN, mean_period_ms = NAN, cpu_pct = NAN, run_pct = NAN, rss_mb = NAN, anon_mb = NAN,
           first_frame_ms = NAN;
};

Row median_row(const std::vector<Result>& runs)
{
    const auto of = [&](double Result::*field) {
        std::vector<double> v;
        for (const Result& r : runs) {
            v.push_back(r.*field);
        }
        return median(v);
    };
    return Row{of(&Result::period_ms), of(&Result::mean_period_ms), of(&Result::cpu_pct),       of(&Result::run_pct),
               of(&Result::rss_mb),    of(&Result::anon_mb),        of(&Result::first_frame_ms)};
}

Row ratio_of(const Row& a, const Row& b)
{
    return Row{a.period_ms / b.period_ms,
               a.mean_period_ms / b.mean_period_ms,
               a.cpu_pct / b.cpu_pct,
               a.run_pct / b.run_pct,
               a.rss_mb / b.rss_mb,
               a.anon_mb / b.anon_mb,
               a.first_frame_ms / b.first_frame_ms};
}

const std::vector<Result>& runs_of(const DisplayResults& d, Kind kind)
{
    static const std::vector<Result> none;
    const auto it = d.runs.find(kind);
    return it == d.runs.end() ? none : it->second;
}

Row seeker_row(const DisplayResults& d) { return median_row(runs_of(d, Kind::seeker)); }

// Every GL library any of the seeker's runs mapped, each once, in order of name.
std::string gl_libraries(const DisplayResults& d)
{
    std::set<std::string> names;
    for (const Result& r : runs_of(d, Kind::seeker)) {
        std::istringstream list(r.gl_libraries);
        for (std::string name; std::getline(list, name, ',');) {
            name.erase(0, name.find_first_not_of(' '));
            if (!name.empty()) {
                names.insert(name);
            }
        }
    }
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

// A row of the figures table: times with `d` decimals (ratios get three throughout).
std::vector<std::string> cells(const std::string& name, const Row& r, bool ratio)
{
    const int d = ratio ? 3 : 2;
    return {name,
            fixed(r.period_ms, d),
            fixed(r.mean_period_ms, d),
            fixed(r.cpu_pct, d),
            fixed(r.run_pct, 3),
            fixed(r.rss_mb, ratio ? 3 : 1),
            fixed(r.anon_mb, ratio ? 3 : 1),
            fixed(r.first_frame_ms, ratio ? 3 : 1)};
}

Json row_json(const Row& r, bool ratio)
{
    Json j;
    j.number("frame_period_ms", r.period_ms, 3).number("mean_frame_period_ms", r.mean_period_ms, 3);
    j.number("cpu_percent", r.cpu_pct, 3).number("cpu_percent_schedstat", r.run_pct, 3);
    j.number("peak_rss_mb", r.rss_mb, ratio ? 3 : 2).number("rss_anon_mb", r.anon_mb, ratio ? 3 : 2);
    return j.number("first_frame_ms", r.first_frame_ms, ratio ? 3 : 1);
}

std::string result_json(const Result& r)
{
    Json j;
    j.boolean("ok", r.ok).text("error", r.error).number("frame_period_ms", r.period_ms, 3);
    j.number("mean_frame_period_ms", r.mean_period_ms, 3).number("cpu_percent", r.cpu_pct, 3);
    j.number("cpu_percent_schedstat", r.run_pct, 3).number("peak_rss_mb", r.rss_mb, 2);
    j.number("rss_anon_mb", r.anon_mb, 2).number("first_frame_ms", r.first_frame_ms, 1).integer("frames", r.frames);
    j.integer("missed_distinct_frames", r.jumps).integer("unrecognised_grabs", r.unmatched);
    j.boolean("whole_window_check", r.whole_ok).integer("grabs", r.grabs).number("mean_grab_ms", r.grab_ms, 3);
    return j.text("gl_libraries", r.gl_libraries).text("note", r.note).str();
}

// On X11, against the Xlib floor beside it in the same run: peak RSS at
// most twice the floor's, CPU at most 1.3 times; the frame period as ever,
// a median of at most 20.30 ms. The CPU is the threads' run time from
// schedstat: the same time as utime + stime, but to the nanosecond, where a
// floor's 10 s window holds only a handful of 10 ms clock ticks.
void x11_targets(const DisplayResults& d, std::vector<Target>& out)
{
    const Row ours = seeker_row(d);
    const Row floor = median_row(runs_of(d, Kind::floor_xlib));
    const Row vs = ratio_of(ours, floor);
    out.push_back(at_most("X11", "peak RSS, seeker / Xlib floor", vs.rss_mb, 2.0, 2));
    out.push_back(at_most("X11", "CPU (schedstat), seeker / Xlib floor", vs.run_pct, 1.3, 2));
    out.push_back(at_most("X11", "frame period, median", ours.period_ms, 20.30, 2, " ms"));
}

// At a scale (--scale N), against the seeker at scale 1 beside it: CPU at
// most twice scale 1's, though each canvas pixel is N x N device pixels;
// the frame period as at scale 1, a median of at most 20.30 ms.
void scale_targets(const DisplayResults& d, int scale, std::vector<Target>& out)
{
    const Row scaled = median_row(d.scaled);
    const std::string at = "at scale " + std::to_string(scale);
    out.push_back(at_most("X11", "CPU (schedstat), " + at + " / at 1", scaled.run_pct / seeker_row(d).run_pct, 2.0, 2));
    out.push_back(at_most("X11", "frame period " + at + ", median", scaled.period_ms, 20.30, 2, " ms"));
}

// On Wayland: no OpenGL, EGL, GBM or Vulkan library in the seeker's maps;
// peak RSS at most 20 MB under weston; CPU at most 1.3 times the seeker's
// own on X11 in the same run plus 0.2 % of a core; the frame period a mean
// at most 0.10 ms above X11's. (The median is for information: weston
// repaints on a clock of its own, so single periods on screen scatter.)
void wayland_targets(const DisplayResults& d, const DisplayResults* x11, std::vector<Target>& out)
{
    const Row ours = seeker_row(d);
    const std::string gl = gl_libraries(d);
    out.push_back(
        Target{"Wayland", "GL, EGL, GBM or Vulkan library mapped", gl.empty() ? "none" : gl, "none", true, gl.empty()});
    out.push_back(at_most("Wayland", "peak RSS", ours.rss_mb, 20.0, 1, " MB"));
    if (x11 == nullptr) {
        const std::string why = "needs the seeker's X11 figures of the same run (--display both)";
        out.push_back(not_judged("Wayland", "CPU (schedstat), % of a core", why));
        out.push_back(not_judged("Wayland", "frame period, mean", why));
        return;
    }
    const Row x = seeker_row(*x11);
    out.push_back(at_most("Wayland", "CPU (schedstat), % of a core", ours.run_pct, 1.3 * x.run_pct + 0.2, 3));
    out.push_back(at_most("Wayland", "frame period, mean", ours.mean_period_ms, x.mean_period_ms + 0.10, 2, " ms"));
}

}  // namespace

std::string kind_key(Kind kind)
{
    switch (kind) {
    case Kind::seeker:
        return "seeker";
    case Kind::floor_xlib:
        return "floor_xlib";
    case Kind::floor_xcb:
        return "floor_xcb";
    case Kind::floor_wayland:
        return "floor_wayland";
    default:
        return "peer";
    }
}

const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::seeker:
        return "seeker";
    case Kind::floor_xlib:
        return "Xlib floor";
    case Kind::floor_xcb:
        return "XCB floor";
    case Kind::floor_wayland:
        return "wl_shm floor";
    default:
        return "SDL2 peer";
    }
}

std::string steady_table(const std::vector<DisplayResults>& results, const Options& o)
{
    Table table({"program", "period, median (ms)", "mean (ms)", "CPU (%)", "schedstat (%)", "peak RSS (MB)",
                 "RssAnon (MB)", "first frame (ms)"},
                "lrrrrrrr");
    for (const DisplayResults& d : results) {
        const std::string on = std::string(" on ") + display_name(d.display);
        if (!d.error.empty()) {
            continue;
        }
        const Row ours = seeker_row(d);
        table.row(cells("seeker" + std::string(d.scaled.empty() ? "" : " at scale 1") + on, ours, false));
        if (!d.scaled.empty()) {
            const std::string at = "at scale " + std::to_string(o.scale);
            table.row(cells("seeker " + at + on, median_row(d.scaled), false));
            table.row(cells("seeker " + at + " / at 1", ratio_of(median_row(d.scaled), ours), true));
        }
        for (const Kind kind : {Kind::floor_xlib, Kind::peer}) {
            if (!runs_of(d, kind).empty()) {
                const Row other = median_row(runs_of(d, kind));
                table.row(cells(kind_name(kind) + on, other, false));
                table.row(cells(std::string("seeker / ") + kind_name(kind), ratio_of(ours, other), true));
            }
        }
    }
    return table.str();
}

std::vector<Target> steady_targets(const std::vector<DisplayResults>& results, const Options& o)
{
    std::vector<Target> out;
    const DisplayResults* x11 = nullptr;
    for (const DisplayResults& d : results) {
        if (!d.error.empty()) {
            out.push_back(not_judged(display_name(d.display), "every steady target", "not measured: " + d.error));
        } else if (d.display == DisplayKind::x11) {
            x11 = &d;
            o.scale > 1 ? scale_targets(d, o.scale, out) : x11_targets(d, out);
        }
    }
    for (const DisplayResults& d : results) {
        if (d.error.empty() && d.display == DisplayKind::wayland) {
            wayland_targets(d, x11, out);
        }
    }
    return out;
}

std::string steady_json(const std::vector<DisplayResults>& results, const Options& o)
{
    Json displays;
    for (const DisplayResults& d : results) {
        Json j;
        j.text("error", d.error);
        Json runs;
        for (const auto& [kind, rs] : d.runs) {
            std::vector<std::string> items;
            for (const Result& r : rs) {
                items.push_back(result_json(r));
            }
            runs.raw(kind_key(kind), json_array(items));
            j.raw(kind_key(kind), row_json(median_row(rs), false).str());
        }
        if (!d.scaled.empty()) {
            std::vector<std::string> items;
            for (const Result& r : d.scaled) {
                items.push_back(result_json(r));
            }
            runs.raw("seeker_at_scale", json_array(items));
            j.integer("scale", o.scale).raw("seeker_at_scale", row_json(median_row(d.scaled), false).str());
        }
        displays.raw(display_name(d.display), j.raw("runs", runs.str()).str());
    }
    return displays.str();
}

void write_periods(const std::vector<DisplayResults>& results, const Options& o, const std::string& path)
{
    std::vector<std::vector<double>> columns;
    std::string names;
    const auto add = [&](const std::string& name, const std::vector<Result>& runs) {
        names += " " + name;
        columns.emplace_back();
        for (const Result& r : runs) {
            columns.back().insert(columns.back().end(), r.periods_ms.begin(), r.periods_ms.end());
        }
    };
    for (const DisplayResults& d : results) {
        const std::string on = std::string("_") + display_name(d.display);
        for (const auto& [kind, runs] : d.runs) {
            add(kind_key(kind) + on, runs);
        }
        if (!d.scaled.empty()) {
            add("seeker-at-scale-" + std::to_string(o.scale) + on, d.scaled);
        }
    }
    std::ofstream out(path);
    out << "# frame period (ms):" << names << '\n';
    std::size_t longest = 0;
    for (const auto& c : columns) {
        longest = std::max(longest, c.size());
    }
    for (std::size_t i = 0; i < longest; ++i) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            out << (c ? " " : "") << (i < columns[c].size() ? fixed(columns[c][i], 4) : "NaN");
        }
        out << '\n';
    }
}

}  // namespace bench
