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
    double period_ms = NAN, cpu_pct = NAN, rss_mb = NAN, first_frame_ms = NAN, run_pct = NAN, mean_period_ms = NAN;
};

Row median_row(const std::vector<Result>& runs)
{
    std::vector<double> p, c, m, f, x, q;
    for (const auto& r : runs) {
        q.push_back(r.mean_period_ms);
        x.push_back(r.run_pct);
        p.push_back(r.period_ms);
        c.push_back(r.cpu_pct);
        m.push_back(r.rss_mb);
        f.push_back(r.first_frame_ms);
    }
    return Row{median(p), median(c), median(m), median(f), median(x), median(q)};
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
      << ", \"peak_rss_mb\": " << json_number(r.rss_mb, 2) << ", \"first_frame_ms\": " << json_number(r.first_frame_ms, 1)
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
      << ", \"first_frame_ms\": " << json_number(r.first_frame_ms, ratio ? 3 : 1) << "}";
    return j.str();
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

void report(const std::vector<Result>& ours, const std::vector<Result>& peers, const Options& o)
{
    const Row a = median_row(ours);
    const Row b = median_row(peers);
    const Row ratio{a.period_ms / b.period_ms, a.cpu_pct / b.cpu_pct, a.rss_mb / b.rss_mb,
                    a.first_frame_ms / b.first_frame_ms, a.run_pct / b.run_pct, a.mean_period_ms / b.mean_period_ms};

    // Targets: frame period <= 20.30 ms; CPU <= 1 % and <= 1/3 of the peer;
    // peak RSS <= 16 MB and <= 1/4 of the peer; first frame <= 1/2 of the peer.
    const bool period_ok = a.period_ms <= 20.30;
    const bool cpu_ok = a.cpu_pct <= 1.0 && ratio.cpu_pct <= 1.0 / 3;
    const bool rss_ok = a.rss_mb <= 16.0 && ratio.rss_mb <= 0.25;
    const bool first_ok = ratio.first_frame_ms <= 0.5;

    const std::string date = today();
    const std::string machine = machine_description() + ", Xvfb 1024x768x24";
    const std::string peer_note = peers.empty() ? "" : peers.front().note;

    std::ostringstream table;
    table << "Measured " << date << " on " << machine << "; medians of " << o.runs << " runs, each over >= "
          << o.frames << " frames and >= " << fmt(o.window_s, 0) << " s from " << fmt(o.warmup_s, 0)
          << " s after launch. Peer: " << peer_note << ".\n\n";
    table << "| program | frame period, median (ms) | frame period, mean (ms) | CPU, utime+stime (% of one core) | CPU, schedstat (%) | peak RSS (MB) "
             "| time to first frame (ms) |\n";
    table << "|---|---:|---:|---:|---:|---:|---:|\n";
    const auto row = [&](const char* name, const Row& r, int d0, int d1, int d2, int d3) {
        table << "| " << name << " | " << fmt(r.period_ms, d0) << " | " << fmt(r.mean_period_ms, d0) << " | "
              << fmt(r.cpu_pct, d1) << " | "
              << fmt(r.run_pct, d1 + 1) << " | " << fmt(r.rss_mb, d2) << " | " << fmt(r.first_frame_ms, d3) << " |\n";
    };
    row("seeker (shipped, `default` preset)", a, 2, 2, 1, 0);
    row("plain SDL2 peer", b, 2, 2, 1, 0);
    row("seeker / peer", ratio, 3, 3, 3, 3);
    const auto yes = [](bool ok) { return ok ? "yes" : "**no**"; };
    table << "| target for the seeker | <= 20.30 | (for information) | <= 1.00 and <= 1/3 of the peer | (for information) "
             "| <= 16 and <= 1/4 of the peer | <= 1/2 of the peer |\n";
    table << "| target met | " << yes(period_ok) << " | | " << yes(cpu_ok) << " | | " << yes(rss_ok) << " | "
          << yes(first_ok) << " |\n";
    std::cout << table.str() << std::flush;

    std::ostringstream json;
    json << "{\n  \"date\": \"" << date << "\",\n  \"machine\": \"" << json_escape(machine) << "\",\n  \"runs\": "
         << o.runs << ",\n  \"grab_interval_ms\": " << o.interval_ms << ",\n  \"seeker\": " << json_row(a)
         << ",\n  \"peer\": " << json_row(b) << ",\n  \"ratio\": " << json_row(ratio, true)
         << ",\n  \"targets_met\": {\"frame_period\": " << (period_ok ? "true" : "false")
         << ", \"cpu\": " << (cpu_ok ? "true" : "false") << ", \"peak_rss\": " << (rss_ok ? "true" : "false")
         << ", \"first_frame\": " << (first_ok ? "true" : "false") << "},\n  \"peer_note\": \""
         << json_escape(peer_note) << "\",\n  \"per_run\": {\n    \"seeker\": [";
    for (std::size_t i = 0; i < ours.size(); ++i) {
        json << (i ? ",\n      " : "\n      ") << json_result(ours[i]);
    }
    json << "\n    ],\n    \"peer\": [";
    for (std::size_t i = 0; i < peers.size(); ++i) {
        json << (i ? ",\n      " : "\n      ") << json_result(peers[i]);
    }
    json << "\n    ]\n  }\n}\n";

    std::ofstream(o.out_dir + "/bench.json") << json.str();
    std::ofstream(o.out_dir + "/bench.md") << table.str();
    // Every frame period of every run, one column per program, for the plot.
    std::ofstream periods(o.out_dir + "/frame_periods.dat");
    periods << "# frame period (ms): seeker peer\n";
    std::vector<double> pa, pb;
    for (const auto& r : ours) {
        pa.insert(pa.end(), r.periods_ms.begin(), r.periods_ms.end());
    }
    for (const auto& r : peers) {
        pb.insert(pb.end(), r.periods_ms.begin(), r.periods_ms.end());
    }
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        periods << (i < pa.size() ? fmt(pa[i], 4) : "NaN") << ' ' << (i < pb.size() ? fmt(pb[i], 4) : "NaN") << '\n';
    }
}

}  // namespace bench
