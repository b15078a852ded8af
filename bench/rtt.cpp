// Benchmark, the display's round trip: runs in a private network namespace, the tables, the JSON and the plot's data.
#include "rtt.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "output.h"
#include "report.h"
#include "route.h"
#include "startup.h"

namespace bench {
namespace {

struct Round {
    const char* name;
    double round_trip_ms;  // added by the proxy; below 0 for the server's own socket
    std::vector<Result> seeker, peer;
};

std::vector<Round> rounds()
{
    return {{"local socket", -1, {}, {}},
            {"proxy, +0 ms", 0, {}, {}},
            {"proxy, +2 ms", 2, {}, {}},
            {"proxy, +10 ms", 10, {}, {}},
            {"proxy, +30 ms", 30, {}, {}}};
}

// How late a bare ppoll wakes up for a 20 ms deadline, as the seeker's wait
// does (timer slack 1 ns, the time left to the nanosecond, watching a file
// descriptor that stays quiet), in microseconds: `waits` of them, or until
// `fd` hangs up (-1: none watched).
std::vector<double> wake_up_lateness_us(int waits, int fd)
{
    // With the kernel's default slack, 50 us for an ordinary thread, wake-ups could be put off
    // further and that delay would count as lateness.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // this thread's
    std::vector<double> late;
    for (int i = 0; i < waits; ++i) {
        const double deadline = now_s() + 0.020;
        // ppoll may return early, for instance on a signal, so the time left is worked out again
        // and the wait resumed. The loop ends only once now_s() has reached the deadline.
        for (double left = 0.020; left > 0; left = deadline - now_s()) {
            // ppoll rejects a nanosecond part of 1e9 or more, hence the split: 0.020 s gives
            // 20000000 ns, so 0 seconds and 20000000 ns.
            const auto ns = static_cast<long long>(left * 1e9);
            const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            // poll ignores a negative descriptor, so with -1 this is a plain timed wait. A hang-up
            // is reported even though only POLLIN is asked for.
            pollfd watched{fd, POLLIN, 0};
            if (ppoll(&watched, 1, &timeout, nullptr) > 0) {
                return late;  // hung up: the run is over
            }
        }
        late.push_back((now_s() - deadline) * 1e6);
    }
    return late;
}

// The sleeper's side: wake-ups until the control pipe hangs up, then their lateness down the results pipe.
[[noreturn]] void sleep_beside(int control, int results)
{
    const std::vector<double> late = wake_up_lateness_us(1 << 30, control);
    const auto* bytes = reinterpret_cast<const char*>(late.data());
    std::size_t left = late.size() * sizeof(double);
    for (ssize_t n = 0; left > 0 && (n = write(results, bytes, left)) > 0; bytes += n) {
        left -= static_cast<std::size_t>(n);
    }
    _exit(0);
}

std::vector<double> read_doubles(int fd)
{
    std::vector<char> bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::vector<double> v(bytes.size() / sizeof(double));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
    return v;
}

// Measures one program while a process of its own, sleeping as the seeker
// sleeps and doing nothing else, takes bare ppoll wake-ups beside it, on the
// machine as loaded as the program finds it (the grabs, the server, the
// other programs of the machine). A process rather than a thread of this
// one: the benchmark's own work would keep its CPU awake.
Result measure_beside_ppoll(Kind kind, const Setting& where, const Expected& e, const Options& o,
                            std::vector<double>& lateness)
{
    int control[2];
    int results[2];
    if (pipe(control) != 0 || pipe(results) != 0) {
        return measure(kind, where, e, o);
    }
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        close(control[1]);
        close(results[0]);
        sleep_beside(control[0], results[1]);
    }
    close(control[0]);
    close(results[1]);
    Result r = measure(kind, where, e, o);
    close(control[1]);  // the sleeper hangs up at its next wake-up
    const std::vector<double> late = read_doubles(results[0]);
    close(results[0]);
    if (sleeper > 0) {
        waitpid(sleeper, nullptr, 0);
    }
    lateness.insert(lateness.end(), late.begin(), late.end());
    return r;
}

std::vector<double> values(const std::vector<Result>& runs, double Result::*field)
{
    std::vector<double> v;
    for (const Result& r : runs) {
        v.push_back(r.*field);
    }
    return v;
}

double median_of(const std::vector<Result>& runs, double Result::*field) { return median(values(runs, field)); }

// The median, least and most of the mean period over the runs, for the plot.
std::string spread(const std::vector<Result>& runs)
{
    const std::vector<double> v = values(runs, &Result::mean_period_ms);
    const auto [least, most] = std::minmax_element(v.begin(), v.end());
    return fixed(median(v), 3) + ' ' + fixed(v.empty() ? NAN : *least, 3) + ' ' + fixed(v.empty() ? NAN : *most, 3);
}

struct Periods {
    std::vector<Round> rounds = bench::rounds();
    std::vector<double> idle_lateness;  // with nothing of the benchmark's running
    std::vector<double> lateness;       // beside the seeker's runs
    int repeated_seeker = 0;
    int repeated_peer = 0;
};

// One program's run in one round, run again (twice at most) when its program lost its display; false when all failed.
bool run_round(Periods& p, Round& round, Kind kind, int run, const Options& o, const Expected& e)
{
    const bool is_seeker = kind == Kind::seeker;
    const Setting where{DisplayKind::x11, 1, round.round_trip_ms < 0 ? -1 : round.round_trip_ms / 2, false};
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<double> beside;
        Result r = measure_beside_ppoll(kind, where, e, o, beside);
        if (is_seeker) {
            p.lateness.insert(p.lateness.end(), beside.begin(), beside.end());
        }
        std::fprintf(stderr,
                     "%-14s run %d %-6s %s round trip %.2f ms  period median %.3f ms  mean %.3f ms  (frames %d) %s\n",
                     round.name, run + 1, is_seeker ? "seeker" : "peer", r.ok ? "ok " : "ERR", r.round_trip_ms,
                     r.period_ms, r.mean_period_ms, r.frames, r.error.c_str());
        if (r.ok) {
            (is_seeker ? round.seeker : round.peer).push_back(std::move(r));
            return true;
        }
        ++(is_seeker ? p.repeated_seeker : p.repeated_peer);
    }
    return false;
}

bool measure_periods(Periods& p, const Options& o, const Expected& e)
{
    for (Round& round : p.rounds) {
        const std::vector<double> idle = wake_up_lateness_us(100, -1);
        p.idle_lateness.insert(p.idle_lateness.end(), idle.begin(), idle.end());
        for (int run = 0; run < o.runs; ++run) {
            // Alternate the order so neither program always runs on a warmer machine.
            const std::array<Kind, 2> order = run % 2 == 0 ? std::array<Kind, 2>{Kind::seeker, Kind::peer}
                                                           : std::array<Kind, 2>{Kind::peer, Kind::seeker};
            for (const Kind kind : order) {
                if (!run_round(p, round, kind, run, o, e)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The period targets: locally, the seeker's median at most 50 us past a bare
// ppoll's lateness beside it; through the proxy, its mean at +10 and +30 ms
// at most 0.5 and 1.0 ms above its mean at +0 ms.
std::vector<Target> period_targets(const Periods& p)
{
    const double late_ms = median(p.lateness) / 1000;
    const double at_0 = median_of(p.rounds[1].seeker, &Result::mean_period_ms);
    return {at_most("local socket", "median period - 20 ms", median_of(p.rounds[0].seeker, &Result::period_ms) - 20,
                    late_ms + 0.050, 3, " ms"),
            at_most("+10 ms", "mean period - mean at +0 ms",
                    median_of(p.rounds[3].seeker, &Result::mean_period_ms) - at_0, 0.5, 3, " ms"),
            at_most("+30 ms", "mean period - mean at +0 ms",
                    median_of(p.rounds[4].seeker, &Result::mean_period_ms) - at_0, 1.0, 3, " ms")};
}

std::string period_table(const Periods& p)
{
    Table table({"display", "round trip (ms)", "seeker, median (ms)", "mean (ms)", "peer, median (ms)", "mean (ms)"},
                "lrrrrr");
    for (const Round& r : p.rounds) {
        table.row(
            {r.name, r.round_trip_ms < 0 ? "" : fixed(median_of(r.seeker, &Result::round_trip_ms), 2),
             fixed(median_of(r.seeker, &Result::period_ms), 2), fixed(median_of(r.seeker, &Result::mean_period_ms), 2),
             fixed(median_of(r.peer, &Result::period_ms), 2), fixed(median_of(r.peer, &Result::mean_period_ms), 2)});
    }
    return table.str() +
           "\nA bare `ppoll` to a 20 ms deadline, in a process of its own beside the seeker's runs, woke up " +
           fixed(median(p.lateness), 0) + " us late (median of " + std::to_string(p.lateness.size()) +
           " waits); with nothing of the benchmark's running, " + fixed(median(p.idle_lateness), 0) + " us (" +
           std::to_string(p.idle_lateness.size()) +
           " waits). Runs repeated because the program lost its display: " + std::to_string(p.repeated_seeker) +
           " of the seeker's, " + std::to_string(p.repeated_peer) + " of the peer's.\n";
}

// The plot's data: one line a proxied round, the mean period's median, least and most over the runs.
void write_dat(const Periods& p, const std::string& path)
{
    std::string dat = "# round trip (ms)  seeker mean: median least most  peer mean: median least most\n";
    for (std::size_t i = 1; i < p.rounds.size(); ++i) {
        const Round& r = p.rounds[i];
        dat += fixed(median_of(r.seeker, &Result::round_trip_ms), 3) + ' ' + spread(r.seeker) + ' ' + spread(r.peer) +
               '\n';
    }
    write_file(path, dat);
}

std::string periods_json(const Periods& p)
{
    std::vector<std::string> rounds;
    for (const Round& r : p.rounds) {
        std::vector<std::string> runs;
        for (std::size_t i = 0; i < r.seeker.size() && i < r.peer.size(); ++i) {
            Json run;
            run.number("round_trip_ms", r.seeker[i].round_trip_ms, 3)
                .number("seeker_median_ms", r.seeker[i].period_ms, 3);
            run.number("seeker_mean_ms", r.seeker[i].mean_period_ms, 3)
                .number("peer_median_ms", r.peer[i].period_ms, 3);
            runs.push_back(run.number("peer_mean_ms", r.peer[i].mean_period_ms, 3).str());
        }
        Json j;
        j.text("display", r.name).number("added_round_trip_ms", r.round_trip_ms, 0).raw("runs", json_array(runs));
        rounds.push_back(j.str());
    }
    Json j;
    j.number("ppoll_lateness_us", median(p.lateness), 1).number("ppoll_lateness_idle_us", median(p.idle_lateness), 1);
    return j.raw("settings", json_array(rounds)).str();
}

}  // namespace

int run_rtt(const Options& o, const Expected& e)
{
    const std::string why = enter_private_network();
    if (!why.empty()) {
        std::fprintf(stderr, "seeker_bench: %s\n", why.c_str());
        return 1;
    }
    const std::string load_before = load_average();
    Periods p;
    if (!measure_periods(p, o, e)) {
        return 1;
    }
    std::vector<StartUp> starts = distant_start_ups();
    measure_start_ups(starts, e, o);
    std::vector<Target> targets = period_targets(p);
    const std::vector<Target> more = start_up_targets(starts);
    targets.insert(targets.end(), more.begin(), more.end());
    const std::string md =
        "Measured " + today() + " on " + machine_description() + ", Xvfb 1024x768x24; load average " + load_before +
        " at the start, " + load_average() + " at the end. Frame periods: medians of " + std::to_string(o.runs) +
        " runs, each over >= " + std::to_string(o.frames) + " frames and >= " + fixed(o.window_s, 0) + " s from " +
        fixed(o.warmup_s, 0) + " s after launch; peer: " + p.rounds[0].peer.front().note +
        ". First frames: " + std::to_string(o.first_runs) + " runs of each program.\n\n" + period_table(p) + "\n" +
        start_up_table(starts) + "\n" + targets_table(targets);
    std::cout << md << std::flush;
    write_file(o.out_dir + "/rtt.md", md);
    write_dat(p, o.out_dir + "/rtt.dat");
    Json json;
    json.text("date", today()).text("machine", machine_description()).integer("runs", o.runs);
    json.raw("periods", periods_json(p))
        .raw("first_frames", start_up_json(starts))
        .raw("targets", targets_json(targets));
    write_file(o.out_dir + "/rtt.json", json.str() + "\n");
    return 0;
}

}  // namespace bench
