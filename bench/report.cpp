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
      << ", \"mean_frame_period_ms\": " << json_number(r.mean_period_ms, 3) << ", \"cpu_percent\": " << json_number(r.cpu_pct, 3)
      << ", \"cpu_percent_schedstat\": " << json_number(r.run_pct, 3)
      << ", \"peak_rss_mb\": " << json_number(r.rss_mb, 2) << ", \"rss_anon_mb\": " << json_number(r.anon_mb, 2)
      << ", \"first_frame_ms\": " << json_number(r.first_frame_ms, 1)
      << ", \"frames\": " << r.frames << ", \"missed_distinct_frames\": " << r.jumps
      << ", \"unrecognised_grabs\": " << r.unmatched << ", \"whole_window_check\": "
      << (r.whole_ok ? "true" : "false") << ", \"grabs\": " << r.grabs
      << ", \"mean_grab_ms\": " << json_number(r.grab_ms, 3) << ", \"note\": \"" << json_escape(r.note) << "\"}";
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


// One display's medians, the ratio between the programs, and its targets.
struct Block {
    DisplayKind display;
    Row ours, peer, ratio;
    std::string targets;   // the table row
    std::string met;       // the table row
    std::string json_met;  // the JSON object
    std::string peer_note;
};

Row ratio_of(const Row& a, const Row& b)
{
    return Row{a.period_ms / b.period_ms,   a.cpu_pct / b.cpu_pct, a.rss_mb / b.rss_mb,
               a.first_frame_ms / b.first_frame_ms, a.run_pct / b.run_pct, a.mean_period_ms / b.mean_period_ms,
               a.anon_mb / b.anon_mb};
}

const char* yes(bool ok) { return ok ? "yes" : "**no**"; }
const char* json_bool(bool ok) { return ok ? "true" : "false"; }

// On X11: frame period <= 20.30 ms; CPU <= 1 % and <= 1/3 of the peer; peak
// RSS <= 16 MB and <= 1/4 of the peer; first frame <= 1/2 of the peer.
void x11_targets(Block& b)
{
    const bool period_ok = b.ours.period_ms <= 20.30;
    const bool cpu_ok = b.ours.cpu_pct <= 1.0 && b.ratio.cpu_pct <= 1.0 / 3;
    const bool rss_ok = b.ours.rss_mb <= 16.0 && b.ratio.rss_mb <= 0.25;
    const bool first_ok = b.ratio.first_frame_ms <= 0.5;
    b.targets = "| target for the seeker on X11 | <= 20.30 | (for information) | <= 1.00 and <= 1/3 of the peer | "
                "(for information) | <= 16 and <= 1/4 of the peer | (for information) | <= 1/2 of the peer |\n";
    b.met = std::string("| target met on X11 | ") + yes(period_ok) + " | | " + yes(cpu_ok) + " | | " + yes(rss_ok) +
            " | | " + yes(first_ok) + " |\n";
    b.json_met = std::string("{\"frame_period\": ") + json_bool(period_ok) + ", \"cpu\": " + json_bool(cpu_ok) +
                 ", \"peak_rss\": " + json_bool(rss_ok) + ", \"first_frame\": " + json_bool(first_ok) + "}";
}

// On Wayland, against the seeker's own X11 figures when they were measured:
// CPU <= twice the X11 CPU + 0.30 % of a core; RssAnon <= 16 MB; the frame
// period as on X11: a mean at most 0.10 ms above X11's. The median is for
// information: the compositor repaints on a clock of its own, so single
// periods on screen scatter around the program's.
void wayland_targets(Block& b, const Block* x11)
{
    const double cpu_limit = x11 != nullptr ? 2 * x11->ours.cpu_pct + 0.30 : NAN;
    const double period_limit = x11 != nullptr ? x11->ours.mean_period_ms + 0.10 : NAN;
    const bool period_ok = b.ours.mean_period_ms <= period_limit;
    const bool cpu_ok = b.ours.cpu_pct <= cpu_limit;
    const bool anon_ok = b.ours.anon_mb <= 16.0;
    b.targets = "| target for the seeker on Wayland | (for information) | <= " + fmt(period_limit, 2) +
                " (X11's + 0.10) | <= " + fmt(cpu_limit, 2) +
                " (2 x X11's + 0.30) | (for information) | (for information) | <= 16 | (for information) |\n";
    b.met = std::string("| target met on Wayland | | ") + yes(period_ok) + " | " + yes(cpu_ok) + " | | | " +
            yes(anon_ok) + " | |\n";
    b.json_met = std::string("{\"frame_period\": ") + json_bool(period_ok) + ", \"cpu\": " + json_bool(cpu_ok) +
                 ", \"rss_anon\": " + json_bool(anon_ok) + "}";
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

void report(const std::vector<DisplayResults>& results, const Options& o)
{
    std::vector<Block> blocks;
    for (const DisplayResults& d : results) {
        Block b{d.display, median_row(d.ours), median_row(d.peers), Row{}, "", "", "",
                d.peers.empty() ? "" : d.peers.front().note};
        b.ratio = ratio_of(b.ours, b.peer);
        blocks.push_back(b);
    }
    const Block* x11 = nullptr;
    for (Block& b : blocks) {
        if (b.display == DisplayKind::x11) {
            x11_targets(b);
            x11 = &b;
        }
    }
    for (Block& b : blocks) {
        if (b.display == DisplayKind::wayland) {
            wayland_targets(b, x11);
        }
    }

    const std::string date = today();
    const std::string machine = machine_description() + ", Xvfb 1024x768x24";

    std::ostringstream table;
    table << "Measured " << date << " on " << machine << "; medians of " << o.runs << " runs, each over >= "
          << o.frames << " frames and >= " << fmt(o.window_s, 0) << " s from " << fmt(o.warmup_s, 0)
          << " s after launch. Wayland: weston (X11 backend, pixman renderer, kiosk shell, one 640x480 output) in "
             "the same kind of Xvfb.";
    for (const Block& b : blocks) {
        table << " Peer on " << display_name(b.display) << ": " << b.peer_note << ".";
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
        const std::string on = std::string(" on ") + display_name(b.display);
        row("seeker (shipped, `default` preset)" + on, b.ours, 2, 2, 1, 0);
        row("plain SDL2 peer" + on, b.peer, 2, 2, 1, 0);
        row("seeker / peer" + on, b.ratio, 3, 3, 3, 3);
    }
    for (const Block& b : blocks) {
        table << b.targets << b.met;
    }
    std::cout << table.str() << std::flush;

    std::ostringstream json;
    json << "{\n  \"date\": \"" << date << "\",\n  \"machine\": \"" << json_escape(machine) << "\",\n  \"runs\": "
         << o.runs << ",\n  \"grab_interval_ms\": " << o.interval_ms << ",\n  \"displays\": {";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        const DisplayResults& d = results[i];
        json << (i ? "," : "") << "\n    \"" << display_name(b.display) << "\": {\n      \"seeker\": " << json_row(b.ours)
             << ",\n      \"peer\": " << json_row(b.peer) << ",\n      \"ratio\": " << json_row(b.ratio, true)
             << ",\n      \"targets_met\": " << b.json_met << ",\n      \"peer_note\": \"" << json_escape(b.peer_note)
             << "\",\n      \"per_run\": {\n        \"seeker\": [";
        for (std::size_t k = 0; k < d.ours.size(); ++k) {
            json << (k ? ",\n          " : "\n          ") << json_result(d.ours[k]);
        }
        json << "\n        ],\n        \"peer\": [";
        for (std::size_t k = 0; k < d.peers.size(); ++k) {
            json << (k ? ",\n          " : "\n          ") << json_result(d.peers[k]);
        }
        json << "\n        ]\n      }\n    }";
    }
    json << "\n  }\n}\n";

    std::ofstream(o.out_dir + "/bench.json") << json.str();
    std::ofstream(o.out_dir + "/bench.md") << table.str();
    // Every frame period of every run, one column per program and display, for the plot.
    std::vector<std::vector<double>> columns;
    std::ofstream periods(o.out_dir + "/frame_periods.dat");
    periods << "# frame period (ms):";
    for (const DisplayResults& d : results) {
        for (const bool is_seeker : {true, false}) {
            periods << ' ' << (is_seeker ? "seeker" : "peer") << '_' << display_name(d.display);
            std::vector<double> all;
            for (const auto& r : is_seeker ? d.ours : d.peers) {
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
