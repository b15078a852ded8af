// Benchmark, the period against the display's round trip: runs in a private network namespace, the table, the JSON and the plot's data.
#include "rtt.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "display.h"
#include "report.h"
#include "route.h"

namespace bench {
namespace {

struct Setting {
    const char* name;
    double round_trip_ms;  // added by the proxy; below 0 for the server's own socket
};

constexpr std::array<Setting, 5> kSettings{
    {{"local socket", -1}, {"proxy, +0 ms", 0}, {"proxy, +2 ms", 2}, {"proxy, +10 ms", 10}, {"proxy, +30 ms", 30}}};

// How late a bare ppoll wakes up for a 20 ms deadline, as the seeker's wait
// does (timer slack 1 ns, the time left to the nanosecond, watching a file
// descriptor that stays quiet), in microseconds: `waits` of them, or until
// `fd` hangs up (-1: none watched).
std::vector<double> wake_up_lateness_us(int waits, int fd)
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // this thread's
    std::vector<double> late;
    for (int i = 0; i < waits; ++i) {
        const double deadline = now_s() + 0.020;
        for (double left = 0.020; left > 0; left = deadline - now_s()) {
            const auto ns = static_cast<long long>(left * 1e9);
            const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            pollfd watched{fd, POLLIN, 0};
            if (ppoll(&watched, 1, &timeout, nullptr) > 0) {
                return late;  // hung up: the run is over
            }
        }
        late.push_back((now_s() - deadline) * 1e6);
    }
    return late;
}

// Measures one program while a process of its own, sleeping as the seeker
// sleeps and doing nothing else, takes bare ppoll wake-ups beside it, on the
// machine as loaded as the program finds it (the grabs, the server, the
// other programs of the machine). A process rather than a thread of this
// one: the benchmark's own work would keep its CPU awake.
Result measure_beside_ppoll(Kind kind, const std::string& program, const Expected& e, const Options& o,
                            std::vector<double>& lateness)
{
    int control[2];
    int results[2];
    if (pipe(control) != 0 || pipe(results) != 0) {
        return measure(kind, DisplayKind::x11, program, e, o);
    }
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        close(control[1]);
        close(results[0]);
        const std::vector<double> late = wake_up_lateness_us(1 << 30, control[0]);
        const auto* bytes = reinterpret_cast<const char*>(late.data());
        std::size_t left = late.size() * sizeof(double);
        while (left > 0) {
            const ssize_t n = write(results[1], bytes, left);
            if (n <= 0) {
                break;
            }
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(control[0]);
    close(results[1]);
    Result r = measure(kind, DisplayKind::x11, program, e, o);
    close(control[1]);  // the sleeper hangs up at its next wake-up
    std::vector<char> bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(results[0], buffer, sizeof buffer)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(results[0]);
    if (sleeper > 0) {
        waitpid(sleeper, nullptr, 0);
    }
    for (std::size_t i = 0; i + sizeof(double) <= bytes.size(); i += sizeof(double)) {
        double v;
        std::memcpy(&v, bytes.data() + i, sizeof v);
        lateness.push_back(v);
    }
    return r;
}

struct Figures {
    std::vector<Result> runs;
    double median_of(double Result::*field) const
    {
        std::vector<double> v;
        for (const Result& r : runs) {
            v.push_back(r.*field);
        }
        return median(v);
    }
    double least(double Result::*field) const
    {
        double m = INFINITY;
        for (const Result& r : runs) {
            m = std::min(m, r.*field);
        }
        return m;
    }
    double most(double Result::*field) const
    {
        double m = -INFINITY;
        for (const Result& r : runs) {
            m = std::max(m, r.*field);
        }
        return m;
    }
};

std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string json_number(double v, int decimals) { return std::isfinite(v) ? fixed(v, decimals) : "null"; }

}  // namespace

int run_rtt(const Options& options, const Expected& e)
{
    const std::string why = enter_private_network();
    if (!why.empty()) {
        std::fprintf(stderr, "seeker_bench: %s\n", why.c_str());
        return 1;
    }
    std::vector<Figures> ours(kSettings.size());
    std::vector<Figures> peers(kSettings.size());
    std::vector<double> idle_lateness;  // with nothing of the benchmark's running
    std::vector<double> lateness;       // beside the seeker's runs
    int repeated_seeker = 0;
    int repeated_peer = 0;
    for (std::size_t s = 0; s < kSettings.size(); ++s) {
        const std::vector<double> idle = wake_up_lateness_us(100, -1);
        idle_lateness.insert(idle_lateness.end(), idle.begin(), idle.end());
        Options o = options;
        o.one_way_ms = kSettings[s].round_trip_ms < 0 ? -1 : kSettings[s].round_trip_ms / 2;
        for (int run = 0; run < o.runs; ++run) {
            // Alternate the order so neither program always runs on a warmer machine.
            for (const Kind kind : run % 2 == 0 ? std::array<Kind, 2>{Kind::seeker, Kind::peer}
                                                : std::array<Kind, 2>{Kind::peer, Kind::seeker}) {
                const bool is_seeker = kind == Kind::seeker;
                // A run whose program lost its display is run again, twice at most, and counted.
                Result r;
                for (int attempt = 0; attempt < 3 && !r.ok; ++attempt) {
                    std::vector<double> beside;
                    r = measure_beside_ppoll(kind, is_seeker ? o.seeker : o.peer, e, o, beside);
                    if (is_seeker) {
                        lateness.insert(lateness.end(), beside.begin(), beside.end());
                    }
                    std::fprintf(stderr,
                                 "%-14s run %d %-6s %s round trip %.2f ms  period median %.3f ms  mean %.3f ms  "
                                 "(frames %d) %s\n",
                                 kSettings[s].name, run + 1, is_seeker ? "seeker" : "peer", r.ok ? "ok " : "ERR",
                                 r.round_trip_ms, r.period_ms, r.mean_period_ms, r.frames, r.error.c_str());
                    if (!r.ok) {
                        ++(is_seeker ? repeated_seeker : repeated_peer);
                    }
                }
                if (!r.ok) {
                    return 1;
                }
                (is_seeker ? ours : peers)[s].runs.push_back(std::move(r));
            }
        }
    }

    const double late_us = median(lateness);
    const double seeker_local = ours[0].median_of(&Result::period_ms);
    const double seeker_at_0 = ours[1].median_of(&Result::mean_period_ms);
    const double seeker_at_10 = ours[3].median_of(&Result::mean_period_ms);
    const double seeker_at_30 = ours[4].median_of(&Result::mean_period_ms);
    const bool local_ok = seeker_local - 20.0 <= late_us / 1000 + 0.050;
    const bool at_10_ok = seeker_at_10 - seeker_at_0 <= 0.5;
    const bool at_30_ok = seeker_at_30 - seeker_at_0 <= 1.0;
    const auto yes = [](bool ok) { return ok ? "yes" : "**no**"; };

    std::ostringstream table;
    table << "Measured " << today() << " on " << machine_description() << ", Xvfb 1024x768x24; medians of "
          << options.runs << " runs each, over >= " << options.frames << " frames and >= " << fixed(options.window_s, 0)
          << " s from " << fixed(options.warmup_s, 0) << " s after launch. Peer: " << peers[0].runs.front().note
          << ".\n\n";
    table << "| display | round trip, measured (ms) | seeker, median (ms) | seeker, mean (ms) | peer, median (ms) "
             "| peer, mean (ms) |\n";
    table << "|---|---:|---:|---:|---:|---:|\n";
    for (std::size_t s = 0; s < kSettings.size(); ++s) {
        const bool local = kSettings[s].round_trip_ms < 0;
        table << "| " << kSettings[s].name << " | "
              << (local ? std::string("") : fixed(ours[s].median_of(&Result::round_trip_ms), 2)) << " | "
              << fixed(ours[s].median_of(&Result::period_ms), 2) << " | "
              << fixed(ours[s].median_of(&Result::mean_period_ms), 2) << " | "
              << fixed(peers[s].median_of(&Result::period_ms), 2) << " | "
              << fixed(peers[s].median_of(&Result::mean_period_ms), 2) << " |\n";
    }
    table << "\nA bare `ppoll` to a 20 ms deadline, in a process of its own that sleeps as the seeker does beside the "
             "seeker's runs, wakes up "
          << fixed(late_us, 0) << " us late (median of " << lateness.size() << " waits); with nothing of the "
          << "benchmark's running, " << fixed(median(idle_lateness), 0) << " us (" << idle_lateness.size()
          << " waits). Runs repeated because the program lost its display: " << repeated_seeker << " of the seeker's, "
          << repeated_peer << " of the peer's.\n\n";
    table << "| target for the seeker | measured | met |\n|---|---:|---|\n";
    table << "| locally, median period - 20 ms <= bare ppoll lateness + 0.05 ms (" << fixed(late_us / 1000 + 0.050, 3)
          << " ms) | " << fixed(seeker_local - 20.0, 3) << " ms | " << yes(local_ok) << " |\n";
    table << "| +10 ms, mean period - mean at +0 ms <= 0.5 ms | " << fixed(seeker_at_10 - seeker_at_0, 3) << " ms | "
          << yes(at_10_ok) << " |\n";
    table << "| +30 ms, mean period - mean at +0 ms <= 1.0 ms | " << fixed(seeker_at_30 - seeker_at_0, 3) << " ms | "
          << yes(at_30_ok) << " |\n";
    std::cout << table.str() << std::flush;
    std::ofstream(options.out_dir + "/rtt.md") << table.str();

    // The plot's data: one line a proxied setting, the mean period's median, least and most over the runs.
    std::ofstream dat(options.out_dir + "/rtt.dat");
    dat << "# round trip (ms)  seeker mean: median least most  peer mean: median least most\n";
    for (std::size_t s = 1; s < kSettings.size(); ++s) {
        dat << fixed(ours[s].median_of(&Result::round_trip_ms), 3) << ' '
            << fixed(ours[s].median_of(&Result::mean_period_ms), 3) << ' '
            << fixed(ours[s].least(&Result::mean_period_ms), 3) << ' '
            << fixed(ours[s].most(&Result::mean_period_ms), 3) << ' '
            << fixed(peers[s].median_of(&Result::mean_period_ms), 3) << ' '
            << fixed(peers[s].least(&Result::mean_period_ms), 3) << ' '
            << fixed(peers[s].most(&Result::mean_period_ms), 3) << '\n';
    }

    std::ofstream json(options.out_dir + "/rtt.json");
    json << "{\n  \"date\": \"" << today() << "\",\n  \"machine\": \"" << machine_description()
         << "\",\n  \"runs\": " << options.runs << ",\n  \"ppoll_lateness_us\": " << json_number(late_us, 1)
         << ",\n  \"ppoll_lateness_idle_us\": " << json_number(median(idle_lateness), 1) << ",\n  \"settings\": [";
    for (std::size_t s = 0; s < kSettings.size(); ++s) {
        json << (s ? ",\n    " : "\n    ") << "{\"display\": \"" << kSettings[s].name
             << "\", \"added_round_trip_ms\": " << json_number(kSettings[s].round_trip_ms, 0) << ", \"runs\": [";
        for (std::size_t i = 0; i < ours[s].runs.size(); ++i) {
            const Result& a = ours[s].runs[i];
            const Result& b = peers[s].runs[i];
            json << (i ? ", " : "") << "{\"round_trip_ms\": " << json_number(a.round_trip_ms, 3)
                 << ", \"seeker_median_ms\": " << json_number(a.period_ms, 3)
                 << ", \"seeker_mean_ms\": " << json_number(a.mean_period_ms, 3)
                 << ", \"peer_median_ms\": " << json_number(b.period_ms, 3)
                 << ", \"peer_mean_ms\": " << json_number(b.mean_period_ms, 3) << "}";
        }
        json << "]}";
    }
    json << "\n  ]\n}\n";
    return 0;
}

}  // namespace bench
