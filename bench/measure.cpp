// Benchmark, measuring: frame periods from steady grabs, CPU time, peak and private memory from /proc, time to first frame.
#include "measure.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <utility>

#include "route.h"
#include "servers.h"

namespace bench {
namespace {

struct Cpu {
    double at = 0;          // when it was read
    long ticks = -1;        // utime + stime, in clock ticks
    long long run_ns = -1;  // every thread's time on a CPU, in nanoseconds
};

long long read_run_ns(int pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        return -1;
    }
    long long total = 0;
    while (const dirent* entry = readdir(dir)) {
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        long long ns = 0;
        if (entry->d_name[0] != '.' && in >> ns) {
            total += ns;
        }
    }
    closedir(dir);
    return total;
}

Cpu read_cpu(int pid)
{
    Cpu c;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // After "pid (comm) ": the state, then utime and stime are the 12th and 13th fields.
    std::istringstream fields(text.substr(std::min(text.size(), text.rfind(')') + 2)));
    std::vector<std::string> f;
    for (std::string w; fields >> w;) {
        f.push_back(w);
    }
    if (f.size() > 12) {
        c.ticks = std::stol(f[11]) + std::stol(f[12]);
    }
    c.run_ns = read_run_ns(pid);
    c.at = now_s();
    return c;
}

// A "Name:   N kB" line of /proc/PID/status, in MB; NaN when it is not there.
double read_status_mb(int pid, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            return static_cast<double>(std::stol(line.substr(name.size() + 1))) / 1024.0;
        }
    }
    return NAN;
}

// The file names of the OpenGL, EGL, GBM and Vulkan libraries the process
// has mapped (libGL covers libGLX, libGLdispatch and libGLESv2), and Mesa's
// drivers (*_dri.so), each once, comma-separated.
std::string read_gl_libraries(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string list;
    for (std::string line; std::getline(in, line);) {
        const std::string file = line.substr(line.rfind('/') == std::string::npos ? line.size() : line.rfind('/') + 1);
        const bool gl = file.rfind("libEGL", 0) == 0 || file.rfind("libGL", 0) == 0 || file.rfind("libgbm", 0) == 0 ||
                        file.rfind("libvulkan", 0) == 0 || file.find("_dri.so") != std::string::npos;
        if (gl && (", " + list + ",").find(", " + file + ",") == std::string::npos) {
            list += (list.empty() ? "" : ", ") + file;
        }
    }
    return list;
}

// What a run starts before its program: its display, and the delaying proxy
// or waypipe in front of it. The grabs stay on the X server's own socket, so
// frame times are read on the server itself.
struct Stage {
    Screen screen;
    std::unique_ptr<Route> route;
    std::unique_ptr<Waypipe> waypipe;
    std::string error;

    Stage(const Setting& where, const Area& area, const Options& o) : screen(area, where.display, where.scale)
    {
        error = screen.error();
        if (error.empty() && where.one_way_ms >= 0) {
            route = std::make_unique<Route>(o.programs.proxy, screen.name(), where.one_way_ms);
            error = route->error();
        }
        if (error.empty() && where.waypipe) {
            waypipe = std::make_unique<Waypipe>(*screen.weston());
            error = waypipe->error();
        }
    }
    seeker_test::Command command(const std::string& program) const
    {
        return waypipe != nullptr ? waypipe->command(program) : seeker_test::Command{program};
    }
    seeker_test::EnvChanges environment(Kind kind) const
    {
        seeker_test::EnvChanges env = screen.environment();
        if (route != nullptr) {
            env["DISPLAY"] = route->display();
        }
        if (kind == Kind::peer && screen.weston() != nullptr) {
            env["SDL_VIDEODRIVER"] = "wayland";  // SDL 2 would look for an X server first
        }
        return env;
    }
};

// The frames seen on screen: each change to a later frame, and when it showed.
struct Watch {
    Kind kind;
    const Expected& e;
    double launch;
    int current = -1;
    std::uint64_t current_hash = 0;
    double previous_grab;
    std::vector<std::pair<int, double>> shown;  // (frame, when it first showed)
    double first_frame_ms = NAN;
    int jumps = 0;
    int unmatched = 0;
    Cpu window;                    // the costs' window: opens at the first grab past the warm-up once a frame showed
    std::size_t window_first = 0;  // the transition showing when it opened

    Watch(Kind k, const Expected& expected, double at) : kind(k), e(expected), launch(at), previous_grab(at) {}
    int last_frame() const { return static_cast<int>(e.geometry.size()) - 1; }

    // A grab taken at `t`.
    void see(const Signature& s, double t)
    {
        const int found = s.hash != current_hash || current < 0 ? recognise(kind, e, s, current, last_frame()) : -1;
        if (found >= 0) {
            const double at = (previous_grab + t) / 2;
            first_frame_ms = current < 0 ? (at - launch) * 1000 : first_frame_ms;
            const auto picture = [&](int k) { return e.picture[static_cast<std::size_t>(k)]; };
            if (current >= 0 && found - current > 1 && kind == Kind::seeker && picture(found - 1) != picture(current)) {
                ++jumps;  // a distinct frame was missed, not just identical ones
            }
            shown.emplace_back(found, at);
            current = found;
            current_hash = s.hash;
        } else if (s.hash != current_hash && current >= 0) {
            ++unmatched;
        }
        previous_grab = t;
    }
};

// Whether the costs' window, open, has lasted --window s and --frames frames.
bool window_full(const Watch& w, double t, const Options& o)
{
    return w.window.ticks >= 0 && t - w.window.at >= o.window_s &&
           w.current - w.shown[w.window_first].first >= o.frames;
}

// Why the run cannot go on (the program ended, or no frames in time); empty while it can.
std::string stopped(seeker_test::Process& p, const Watch& w, double t, const Options& o, Stage& stage)
{
    if (!p.running()) {
        const seeker_test::ProcessResult end = p.wait(std::chrono::seconds(1));
        return "the program ended early, " +
               (end.exited ? "with status " + std::to_string(end.exit_status)
                           : "killed by signal " + std::to_string(end.signal)) +
               ": " + end.err + (stage.route != nullptr ? stage.route->stop() : "");
    }
    if (w.current >= w.last_frame() || t - w.launch > o.give_up_s) {
        return w.current < 0 ? "no frame was recognised on screen" : "too few frames in time";
    }
    return "";
}

// Grabs at a steady pace until the run has what it came for: the first
// frame (`first_only`) or a full window. Returns why it could not, or empty.
std::string follow(seeker_test::Process& p, Stage& stage, Watch& watch, const Options& o, bool first_only, Result& r)
{
    std::mt19937 dither(12345);
    std::uniform_real_distribution<double> gap(0.5, 1.5);
    double grab_s = 0;
    for (double next = watch.launch;; next = std::max(now_s(), next + o.interval_ms / 1000 * gap(dither))) {
        Signature s;
        const double before = now_s();
        const double t = stage.screen.area().grab(s);
        grab_s += now_s() - before;
        r.grab_ms = grab_s / ++r.grabs * 1000;
        watch.see(s, t);
        if (first_only && watch.current >= 0) {
            return "";
        }
        if (watch.window.ticks < 0 && t >= watch.launch + o.warmup_s && watch.current >= 0) {
            watch.window = read_cpu(p.pid());
            watch.window_first = watch.shown.size() - 1;
        }
        if (window_full(watch, t, o)) {
            return "";
        }
        const std::string why = stopped(p, watch, t, o, stage);
        if (!why.empty()) {
            return why;
        }
        sleep_until(next);
    }
}

// The periods of the frames shown since transition `from`: a jump over n frames counts as n periods of equal length.
void take_periods(const Watch& w, std::size_t from, Result& r)
{
    for (std::size_t i = from + 1; i < w.shown.size(); ++i) {
        const int n = w.shown[i].first - w.shown[i - 1].first;
        const double each = (w.shown[i].second - w.shown[i - 1].second) * 1000 / n;
        r.periods_ms.insert(r.periods_ms.end(), static_cast<std::size_t>(n), each);
    }
    r.frames = static_cast<int>(r.periods_ms.size());
    r.period_ms = median(r.periods_ms);
    if (r.frames > 0) {
        r.mean_period_ms = (w.shown.back().second - w.shown[from].second) * 1000 / r.frames;
    }
}

// The window's costs: CPU from `start` to now, memory and libraries now.
void take_costs(int pid, const Cpu& start, Result& r)
{
    const Cpu end = read_cpu(pid);
    const double seconds = end.at - start.at;
    r.cpu_pct =
        100.0 * static_cast<double>(end.ticks - start.ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    r.run_pct = 100.0 * static_cast<double>(end.run_ns - start.run_ns) * 1e-9 / seconds;
    r.rss_mb = read_status_mb(pid, "VmHWM");
    r.anon_mb = read_status_mb(pid, "RssAnon");
    r.gl_libraries = read_gl_libraries(pid);
}

// Ends the program (and whatever it started: waypipe's server starts the program) and keeps its first line.
void end_program(seeker_test::Process& p, Result& r)
{
    p.signal(SIGTERM);
    const seeker_test::ProcessResult end = p.wait(std::chrono::seconds(5));
    kill(-p.pid(), SIGKILL);  // its process group
    r.note = end.out.substr(0, end.out.find('\n'));
}

}  // namespace

const std::string& Programs::of(Kind kind) const
{
    switch (kind) {
    case Kind::seeker:
        return seeker;
    case Kind::floor_xlib:
        return floor_xlib;
    case Kind::floor_xcb:
        return floor_xcb;
    case Kind::floor_wayland:
        return floor_wayland;
    default:
        return peer;
    }
}

double median(std::vector<double> v)
{
    if (v.empty()) {
        return NAN;
    }
    // v is a copy, so the caller's order survives; measure() still needs its periods in place. For
    // 10, 20, 30, 40 the result is 25.
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Result measure(Kind kind, const Setting& where, const Expected& e, const Options& o, bool first_only)
{
    Result r;
    Stage stage(where, e.area, o);
    if (!stage.error.empty()) {
        r.error = stage.error;
        return r;
    }
    r.round_trip_ms = stage.route != nullptr ? stage.route->round_trip_ms() : NAN;
    const double launch = now_s();
    seeker_test::Process p(stage.command(o.programs.of(kind)), stage.environment(kind));
    Watch watch(kind, e, launch);
    r.error = follow(p, stage, watch, o, first_only, r);
    if (!r.error.empty()) {
        return r;
    }
    if (!first_only) {
        take_costs(p.pid(), watch.window, r);
        Signature all;
        stage.screen.whole().grab(all);
        r.whole_ok = whole_window_shows(kind, e, all, watch.current, watch.last_frame());
        take_periods(watch, watch.window_first, r);
    }
    r.first_frame_ms = watch.first_frame_ms;
    r.jumps = watch.jumps;
    r.unmatched = watch.unmatched;
    end_program(p, r);
    r.ok = true;
    return r;
}

}  // namespace bench
