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

#include "display.h"
#include "process.h"
#include "route.h"

namespace bench {
namespace {

struct Cpu {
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
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns) {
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
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return c;
    }
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    std::string w;
    while (fields >> w) {
        f.push_back(w);
    }
    // After "pid (comm) ", field 3 (state) is f[0]; utime is field 14, stime field 15.
    if (f.size() > 12) {
        c.ticks = std::stol(f[11]) + std::stol(f[12]);
    }
    c.run_ns = read_run_ns(pid);
    return c;
}

// A "Name:   N kB" line of /proc/PID/status, in kB; -1 when it is not there.
long read_status_kb(int pid, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = name + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

// The file names of the OpenGL, EGL, GBM and Vulkan libraries the process
// has mapped (libGL covers libGLX, libGLdispatch and libGLESv2), and Mesa's
// drivers (*_dri.so), each once, comma-separated.
std::string read_gl_libraries(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    std::vector<std::string> found;
    while (std::getline(in, line)) {
        const auto slash = line.rfind('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::string file = line.substr(slash + 1);
        const bool gl = file.rfind("libEGL", 0) == 0 || file.rfind("libGL", 0) == 0 || file.rfind("libgbm", 0) == 0 ||
                        file.rfind("libvulkan", 0) == 0 || file.find("_dri.so") != std::string::npos;
        if (gl && std::find(found.begin(), found.end(), file) == found.end()) {
            found.push_back(file);
        }
    }
    std::string list;
    for (const std::string& f : found) {
        list += (list.empty() ? "" : ", ") + f;
    }
    return list;
}

}  // namespace

double median(std::vector<double> v)
{
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Result measure(Kind kind, DisplayKind display, const std::string& program, const Expected& e, const Options& o,
               int scale)
{
    Result r;
    Screen screen(e.area, display, scale);
    if (!screen.error().empty()) {
        r.error = screen.error();
        return r;
    }
    Grabber& grabber = screen.area();
    Grabber& whole = screen.whole();
    seeker_test::EnvChanges env = screen.environment();
    // Through the delaying proxy, the program alone: the grabs stay on the
    // server's own socket, so frame times are read on the server itself.
    std::unique_ptr<Route> route;
    if (o.one_way_ms >= 0) {
        route = std::make_unique<Route>(o.proxy, screen.name(), o.one_way_ms);
        if (!route->error().empty()) {
            r.error = route->error();
            return r;
        }
        env["DISPLAY"] = route->display();
        r.round_trip_ms = route->round_trip_ms();
    }

    const double launch = now_s();
    seeker_test::Process p(program, {}, env);
    const double window_start = launch + o.warmup_s;
    const int last_frame = static_cast<int>(e.geometry.size()) - 1;

    // Frame-index transitions: (frame, time it first showed).
    std::vector<std::pair<int, double>> shown;
    int current = -1;
    std::uint64_t current_hash = 0;
    double previous_grab = launch;
    Cpu cpu_start;
    double cpu_start_time = 0;
    bool window_open = false;
    int window_first = -1;  // first transition inside the window
    double grab_total = 0;
    double next = launch;
    std::mt19937 dither(12345);
    std::uniform_real_distribution<double> gap(0.5, 1.5);
    for (;;) {
        Signature s;
        const double before = now_s();
        const double t = grabber.grab(s);
        grab_total += now_s() - before;
        ++r.grabs;
        if (!window_open && t >= window_start && current >= 0) {
            cpu_start = read_cpu(p.pid());
            cpu_start_time = now_s();
            window_open = true;
        }
        if (s.hash != current_hash || current < 0) {
            const int found = recognise(kind, e, s, current, last_frame);
            if (found >= 0) {
                const double at = (previous_grab + t) / 2;
                if (current < 0) {
                    r.first_frame_ms = (at - launch) * 1000;
                }
                if (current >= 0 && found - current > 1 && kind == Kind::seeker &&
                    e.picture[static_cast<std::size_t>(found - 1)] != e.picture[static_cast<std::size_t>(current)]) {
                    ++r.jumps;  // a distinct frame was missed, not just identical ones
                }
                shown.emplace_back(found, at);
                if (window_open && window_first < 0) {
                    window_first = static_cast<int>(shown.size()) - 1;
                }
                current = found;
                current_hash = s.hash;
            } else if (current >= 0) {
                ++r.unmatched;
            }
        }
        previous_grab = t;
        const double elapsed_in_window = window_open ? t - cpu_start_time : 0;
        const int frames_in_window =
            window_first >= 0 ? current - shown[static_cast<std::size_t>(window_first)].first : 0;
        if (window_open && elapsed_in_window >= o.window_s && frames_in_window >= o.frames) {
            break;
        }
        if (!p.running()) {
            const seeker_test::ProcessResult end = p.wait(std::chrono::seconds(1));
            r.error = "the program ended early, " +
                      (end.exited ? "with status " + std::to_string(end.exit_status)
                                  : "killed by signal " + std::to_string(end.signal)) +
                      ": " + end.err;
            if (route != nullptr) {
                r.error += route->stop();
            }
            return r;
        }
        if (current >= last_frame || t - launch > o.give_up_s) {
            r.error = current < 0 ? "no frame was recognised on screen" : "too few frames in time";
            return r;
        }
        next += o.interval_ms / 1000 * gap(dither);
        if (next < now_s()) {
            next = now_s();
        }
        sleep_until(next);
    }
    const Cpu cpu_end = read_cpu(p.pid());
    const double cpu_end_time = now_s();
    const long hwm = read_status_kb(p.pid(), "VmHWM");
    const long anon = read_status_kb(p.pid(), "RssAnon");
    r.gl_libraries = read_gl_libraries(p.pid());
    Signature all;
    whole.grab(all);
    r.whole_ok = whole_window_shows(kind, e, all, current, last_frame);
    const long ticks_per_s = sysconf(_SC_CLK_TCK);
    r.cpu_pct = 100.0 * static_cast<double>(cpu_end.ticks - cpu_start.ticks) / static_cast<double>(ticks_per_s) /
                (cpu_end_time - cpu_start_time);
    r.run_pct = 100.0 * static_cast<double>(cpu_end.run_ns - cpu_start.run_ns) * 1e-9 / (cpu_end_time - cpu_start_time);
    r.rss_mb = static_cast<double>(hwm) / 1024.0;
    r.anon_mb = static_cast<double>(anon) / 1024.0;
    r.grab_ms = grab_total / r.grabs * 1000;

    for (std::size_t i = static_cast<std::size_t>(window_first) + 1; i < shown.size(); ++i) {
        const int n = shown[i].first - shown[i - 1].first;
        const double each = (shown[i].second - shown[i - 1].second) * 1000 / n;
        for (int k = 0; k < n; ++k) {
            r.periods_ms.push_back(each);
        }
    }
    r.frames = static_cast<int>(r.periods_ms.size());
    r.period_ms = median(r.periods_ms);
    if (r.frames > 0) {
        r.mean_period_ms =
            (shown.back().second - shown[static_cast<std::size_t>(window_first)].second) * 1000 / r.frames;
    }

    p.signal(SIGTERM);
    const seeker_test::ProcessResult end = p.wait(std::chrono::seconds(5));
    r.note = end.out.substr(0, end.out.find('\n'));
    r.ok = true;
    return r;
}

}  // namespace bench
