// Benchmark harness: runs the shipped seeker and the plain-SDL2 peer on a private Xvfb and measures both from outside.
//
// Figures, per program and run:
//   frame period   the median time between frames on screen, over at least
//                  --frames frames (and at least --window s) from --warmup s
//                  after launch; each frame's start is the midpoint between
//                  the last grab showing the previous frame and the first
//                  showing it. Grabs come every --interval ms on average, at a
//                  steady pace (grabs bunched around the expected transitions
//                  would compete with the program for the X server and the
//                  CPUs exactly when it draws, and lengthen every frame). Each
//                  gap is drawn at random from 0.5 to 1.5 intervals: on a fixed
//                  grid every measured period would be a whole number of
//                  intervals, and the median would snap to one of them. The
//                  mean (window length over frames) is reported beside it;
//   CPU            utime + stime from /proc/PID/stat over that same window, as
//                  a percentage of one core (and, finer than its 10 ms clock
//                  ticks, the threads' run time from /proc/PID/task/*/schedstat);
//   peak RSS       VmHWM from /proc/PID/status at the end of the window;
//   first frame    from just before exec to the first grab showing frame 0.
//
// Recognising frames: the seeker's loop is deterministic, so the recording
// backend's trace replayed on the raster core gives the exact picture of every
// frame k. Consecutive frames can be identical (the seeker stands still while
// its heading line keeps the same end pixel), so a grab is matched to the
// earliest frame after the current one with the same picture, and a jump over
// n frames counts as n periods of equal length. The peer draws the same
// geometry with SDL's own rasteriser, so its pixels differ: each change of its
// picture is matched to the next frame whose geometry (target, circle, line)
// differs from the current one, and accepted only if the picture's extent is
// that geometry's.
//
// A grab costs the X server a copy of the grabbed area, and the server is
// also what both programs wait on every frame; so the grabs cover only the
// part of the window that any expected frame draws in (a few pixels wider),
// which keeps each one short. At the end of each run one grab of the whole
// window checks that nothing was drawn outside that part.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dirent.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "process.h"
#include "raster.h"
#include "trace.h"
#include "xserver.h"

namespace bench {
namespace {

constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;

struct Options {
    std::string seeker;
    std::string peer;
    std::string out_dir = ".";
    int runs = 3;
    double interval_ms = 1.0;
    double warmup_s = 1.0;
    double window_s = 10.0;
    int frames = 500;
    double give_up_s = 40.0;
};

double now_s()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void sleep_until(double t)
{
    timespec until{};
    until.tv_sec = static_cast<time_t>(t);
    until.tv_nsec = static_cast<long>((t - static_cast<double>(until.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// What the loop draws in one frame besides the clear.
struct Geometry {
    int tx = 0, ty = 0;               // target pixel
    int cx = 0, cy = 0, r = 0;        // circle
    int lx0 = 0, ly0 = 0, lx1 = 0, ly1 = 0;  // heading line
    bool operator==(const Geometry& o) const
    {
        return tx == o.tx && ty == o.ty && cx == o.cx && cy == o.cy && r == o.r && lx0 == o.lx0 && ly0 == o.ly0 &&
               lx1 == o.lx1 && ly1 == o.ly1;
    }
};

// Extent of the non-black pixels of a picture (half-open), and their count.
struct Extent {
    int x0 = kWidth, y0 = kHeight, x1 = 0, y1 = 0;
    long count = 0;
    void add(int x, int y)
    {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
        ++count;
    }
};

// A picture's identity: a hash over the positions and colours of its non-black pixels.
struct Signature {
    std::uint64_t hash = 1469598103934665603ull;
    Extent extent;
    void add(int index, std::uint32_t rgb)
    {
        hash ^= static_cast<std::uint64_t>(index) * 0x9E3779B97F4A7C15ull + rgb;
        hash *= 0x100000001B3ull;
        hash ^= hash >> 29;
        extent.add(index % kWidth, index / kWidth);
    }
};

// The frames the seeker's loop draws, from the recording backend's trace.
struct Area {
    int x = 0, y = 0, width = kWidth, height = kHeight;
};

struct Expected {
    std::vector<Geometry> geometry;               // per frame
    Area area;                                    // where every frame draws, plus a margin
    std::vector<std::uint64_t> picture;           // per frame: signature of the seeker's exact picture in `area`
    std::vector<std::uint64_t> whole_picture;     // the same over the whole window
    std::unordered_map<std::uint64_t, std::vector<int>> frames_of;  // hash -> frame indices, ascending
    std::vector<int> next_change;                 // k -> smallest j > k with geometry[j] != geometry[k]
};

std::uint32_t rgb_of(std::uint8_t palette_index)
{
    const raster::Rgb c = raster::kPalette[palette_index & 0x0F];
    return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b;
}

std::uint64_t sign(const raster::Canvas& canvas, const Area& a)
{
    Signature s;
    for (int y = a.y; y < a.y + a.height; ++y) {
        for (int x = a.x; x < a.x + a.width; ++x) {
            const std::uint8_t p = canvas.at(x, y);
            if (p != 0) {
                s.add(y * kWidth + x, rgb_of(p));
            }
        }
    }
    return s.hash;
}

Expected expect(int frames)
{
    const seeker_test::Trace trace = seeker_test::record(frames);
    if (static_cast<int>(trace.frames.size()) != frames) {
        std::fprintf(stderr, "seeker_bench: the recorded trace has %zu frames, wanted %d\n", trace.frames.size(),
                     frames);
        std::exit(2);
    }
    Expected e;
    for (const auto& calls : trace.frames) {
        Geometry g;
        for (const auto& c : calls) {
            if (c.name == "putpixel" && c.args.size() == 3) {
                g.tx = c.args[0];
                g.ty = c.args[1];
            } else if (c.name == "circle" && c.args.size() == 3) {
                g.cx = c.args[0];
                g.cy = c.args[1];
                g.r = c.args[2];
            } else if (c.name == "line" && c.args.size() == 4) {
                g.lx0 = c.args[0];
                g.ly0 = c.args[1];
                g.lx1 = c.args[2];
                g.ly1 = c.args[3];
            }
        }
        e.geometry.push_back(g);
    }
    // The area: every frame's circle square and target pixel, 3 pixels wider
    // on each side, clipped, with an even left edge and width (grabs are read
    // two pixels to a word).
    Extent all;
    for (const Geometry& g : e.geometry) {
        all.add(g.cx - g.r, g.cy - g.r);
        all.add(g.cx + g.r, g.cy + g.r);
        all.add(g.tx, g.ty);
    }
    const int x0 = std::max(0, all.x0 - 3) & ~1;
    const int y0 = std::max(0, all.y0 - 3);
    const int x1 = std::min(kWidth, (all.x1 + 3 + 1) & ~1);
    const int y1 = std::min(kHeight, all.y1 + 3);
    e.area = Area{x0, y0, x1 - x0, y1 - y0};

    raster::Canvas canvas;
    int colour = 15;
    int background = 0;
    seeker_test::replay(canvas, trace.setup, colour, background);
    for (const auto& calls : trace.frames) {
        seeker_test::replay(canvas, calls, colour, background);
        const std::uint64_t hash = sign(canvas, e.area);
        e.frames_of[hash].push_back(static_cast<int>(e.picture.size()));
        e.picture.push_back(hash);
        e.whole_picture.push_back(sign(canvas, Area{}));
    }
    e.next_change.assign(e.geometry.size(), static_cast<int>(e.geometry.size()));
    for (int k = static_cast<int>(e.geometry.size()) - 2; k >= 0; --k) {
        const auto uk = static_cast<std::size_t>(k);
        e.next_change[uk] = e.geometry[uk + 1] == e.geometry[uk] ? e.next_change[uk + 1] : k + 1;
    }
    return e;
}

// Whether a picture's non-black extent is the one frame geometry g draws:
// the circle's bounding square joined with the target pixel, give or take
// a pixel for a rasteriser that rounds differently.
bool extent_fits(const Extent& x, const Geometry& g)
{
    Extent want;
    want.add(g.cx - g.r, g.cy - g.r);
    want.add(g.cx + g.r, g.cy + g.r);
    want.add(g.tx, g.ty);
    want.x0 = std::max(want.x0, 0);
    want.y0 = std::max(want.y0, 0);
    want.x1 = std::min(want.x1, kWidth);
    want.y1 = std::min(want.y1, kHeight);
    return x.count > 0 && std::abs(x.x0 - want.x0) <= 1 && std::abs(x.y0 - want.y0) <= 1 &&
           std::abs(x.x1 - want.x1) <= 1 && std::abs(x.y1 - want.y1) <= 1;
}

// Screen grabs of the window area through MIT-SHM: one request per grab,
// the pixels land in shared memory without going through the socket.
class Grabber {
public:
    Grabber(const std::string& display_name, const Area& area) : area_(area)
    {
        display_ = XOpenDisplay(display_name.c_str());
        if (display_ == nullptr || XShmQueryExtension(display_) == 0) {
            return;
        }
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                 static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, nullptr, &shm_,
                                 static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
        if (image_ == nullptr || image_->bits_per_pixel != 32) {
            return;
        }
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * area.height, IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            return;
        }
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        attached_ = XShmAttach(display_, &shm_) != 0;
        XSync(display_, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    }
    ~Grabber()
    {
        if (attached_) {
            XShmDetach(display_, &shm_);
        }
        if (image_ != nullptr) {
            XDestroyImage(image_);  // does not free shared memory it did not allocate
        }
        if (shm_.shmaddr != nullptr) {
            shmdt(shm_.shmaddr);
        }
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    bool ok() const { return attached_; }

    // Grabs the area, in window coordinates (both programs put their window
    // at the top-left of the screen), and signs it. Returns the grab's time:
    // the middle of the request.
    double grab(Signature& s)
    {
        const double t0 = now_s();
        XShmGetImage(display_, DefaultRootWindow(display_), image_, area_.x, area_.y, AllPlanes);
        const double t1 = now_s();
        s = Signature{};
        for (int y = 0; y < area_.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint64_t*>(image_->data + static_cast<std::ptrdiff_t>(y) *
                                                                                        image_->bytes_per_line);
            const int base = (area_.y + y) * kWidth + area_.x;
            for (int w = 0; w < area_.width / 2; ++w) {
                // Two 0x00RRGGBB pixels per word; the pad bytes are not colour.
                const std::uint64_t v = row[w] & 0x00FFFFFF00FFFFFFull;
                if (v == 0) {
                    continue;
                }
                const auto lo = static_cast<std::uint32_t>(v);
                const auto hi = static_cast<std::uint32_t>(v >> 32);
                if (lo != 0) {
                    s.add(base + 2 * w, lo);
                }
                if (hi != 0) {
                    s.add(base + 2 * w + 1, hi);
                }
            }
        }
        return (t0 + t1) / 2;
    }

private:
    Area area_;
    Display* display_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool attached_ = false;
};

struct Cpu {
    long ticks = -1;         // utime + stime, in clock ticks
    long long run_ns = -1;   // every thread's time on a CPU, in nanoseconds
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

long read_hwm_kb(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

struct Result {
    bool ok = false;
    std::string error;
    double period_ms = NAN;   // median over the window
    double mean_period_ms = NAN;  // window length over frames in it
    double cpu_pct = NAN;
    double run_pct = NAN;     // the same from schedstat
    double rss_mb = NAN;
    double first_frame_ms = NAN;
    int frames = 0;           // frame periods in the window
    int jumps = 0;            // transitions that skipped identical-looking frames
    int unmatched = 0;        // grabs whose picture was no expected frame
    bool whole_ok = false;    // a grab of the whole window at the end showed the current frame
    int grabs = 0;
    double grab_ms = NAN;     // mean duration of one grab request
    std::vector<double> periods_ms;
    std::string note;         // what the program said about itself (the peer's renderer)
};

enum class Kind { seeker, peer };

double median(std::vector<double> v)
{
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Result measure(Kind kind, const std::string& program, const Expected& e, const Options& o)
{
    Result r;
    seeker_test::XServer xs;
    if (!xs.ok()) {
        r.error = "Xvfb did not start";
        return r;
    }
    Grabber grabber(xs.name(), e.area);
    Grabber whole(xs.name(), Area{});
    if (!grabber.ok() || !whole.ok()) {
        r.error = "MIT-SHM screen grabs are not available";
        return r;
    }
    const seeker_test::EnvChanges env = xs.environment();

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
            int found = -1;
            if (kind == Kind::seeker) {
                const auto it = e.frames_of.find(s.hash);
                if (it != e.frames_of.end()) {
                    const auto after = std::upper_bound(it->second.begin(), it->second.end(), current);
                    if (after != it->second.end()) {
                        found = *after;
                    }
                }
            } else {
                // Try the next few geometry changes, in case a frame flashed by between grabs.
                int j = current < 0 ? 0 : e.next_change[static_cast<std::size_t>(current)];
                for (int tries = 0; tries < 4 && j <= last_frame; ++tries) {
                    if (extent_fits(s.extent, e.geometry[static_cast<std::size_t>(j)])) {
                        found = j;
                        break;
                    }
                    j = e.next_change[static_cast<std::size_t>(j)];
                }
            }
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
        const int frames_in_window = window_first >= 0 ? current - shown[static_cast<std::size_t>(window_first)].first : 0;
        if (window_open && elapsed_in_window >= o.window_s && frames_in_window >= o.frames) {
            break;
        }
        if (!p.running()) {
            r.error = "the program ended early";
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
    const long hwm = read_hwm_kb(p.pid());
    Signature all;
    whole.grab(all);
    if (kind == Kind::seeker) {
        // The frame may have moved on since the last grab: any frame from the current one on will do.
        for (int k = current; k <= std::min(current + 3, last_frame) && !r.whole_ok; ++k) {
            r.whole_ok = all.hash == e.whole_picture[static_cast<std::size_t>(k)];
        }
    } else {
        for (int k = current; k <= std::min(current + 3, last_frame) && !r.whole_ok; ++k) {
            r.whole_ok = extent_fits(all.extent, e.geometry[static_cast<std::size_t>(k)]);
        }
    }
    const long ticks_per_s = sysconf(_SC_CLK_TCK);
    r.cpu_pct = 100.0 * static_cast<double>(cpu_end.ticks - cpu_start.ticks) / static_cast<double>(ticks_per_s) /
                (cpu_end_time - cpu_start_time);
    r.run_pct = 100.0 * static_cast<double>(cpu_end.run_ns - cpu_start.run_ns) * 1e-9 / (cpu_end_time - cpu_start_time);
    r.rss_mb = static_cast<double>(hwm) / 1024.0;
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
        r.mean_period_ms = (shown.back().second - shown[static_cast<std::size_t>(window_first)].second) * 1000 / r.frames;
    }

    p.signal(SIGTERM);
    const seeker_test::ProcessResult end = p.wait(std::chrono::seconds(5));
    r.note = end.out.substr(0, end.out.find('\n'));
    r.ok = true;
    return r;
}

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

int usage()
{
    std::fprintf(stderr,
                 "usage: seeker_bench --seeker PATH --peer PATH [--out DIR] [--runs N] [--interval MS]\n"
                 "                    [--warmup S] [--window S] [--frames N]\n");
    return 2;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv)
{
    using namespace bench;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string v = argv[++i];
        if (a == "--seeker") {
            o.seeker = v;
        } else if (a == "--peer") {
            o.peer = v;
        } else if (a == "--out") {
            o.out_dir = v;
        } else if (a == "--runs") {
            o.runs = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--interval") {
            o.interval_ms = std::atof(v.c_str());
        } else if (a == "--warmup") {
            o.warmup_s = std::atof(v.c_str());
        } else if (a == "--window") {
            o.window_s = std::atof(v.c_str());
        } else if (a == "--frames") {
            o.frames = std::atoi(v.c_str());
        } else {
            return usage();
        }
    }
    if (o.seeker.empty() || o.peer.empty()) {
        return usage();
    }

    // Enough expected frames for the whole window even at a slow frame rate.
    const int frames_needed = static_cast<int>((o.give_up_s + 1) * 1000 / 20) + 1;
    const Expected e = expect(frames_needed);

    std::vector<Result> ours, peers;
    for (int run = 0; run < o.runs; ++run) {
        // Alternate the order so neither program always runs on a warmer machine.
        for (const Kind kind : run % 2 == 0 ? std::array<Kind, 2>{Kind::seeker, Kind::peer}
                                            : std::array<Kind, 2>{Kind::peer, Kind::seeker}) {
            const bool is_seeker = kind == Kind::seeker;
            Result r = measure(kind, is_seeker ? o.seeker : o.peer, e, o);
            std::fprintf(stderr,
                         "run %d %-6s %s period %.3f ms (mean %.3f)  cpu %.2f %% (schedstat %.3f %%)  rss %.1f MB  first frame %.1f ms  (frames %d, "
                         "missed %d, unrecognised %d, whole window %s, grab %.3f ms) %s\n",
                         run + 1, is_seeker ? "seeker" : "peer", r.ok ? "ok " : "ERR", r.period_ms, r.mean_period_ms, r.cpu_pct, r.run_pct, r.rss_mb,
                         r.first_frame_ms, r.frames, r.jumps, r.unmatched, r.whole_ok ? "ok" : "WRONG", r.grab_ms, r.error.c_str());
            if (!r.ok) {
                std::fprintf(stderr, "seeker_bench: %s: %s\n", is_seeker ? o.seeker.c_str() : o.peer.c_str(),
                             r.error.c_str());
                return 1;
            }
            (is_seeker ? ours : peers).push_back(std::move(r));
        }
    }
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

    char date[32];
    const std::time_t wall = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&wall));
    utsname u{};
    uname(&u);
    const std::string cpu_model = first_line_of("/proc/cpuinfo", "model name");
    const std::string os = first_line_of("/etc/os-release", "PRETTY_NAME");
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const std::string machine = std::to_string(cores) + " cores (nproc), " + cpu_model + ", " + os + ", Linux " +
                                u.release + ", Xvfb 1024x768x24";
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
    return 0;
}
