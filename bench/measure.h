// Benchmark, measuring: one run of one program on its own display, timed and costed from outside.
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
//   private memory RssAnon from the same place and time: the process's own
//                  pages, which no other process shares (not its libraries,
//                  not the shared memory its frames go through);
//   first frame    from just before exec to the first grab showing frame 0
//                  (a first-frame run stops there);
//   GL libraries   the OpenGL, EGL, GBM and Vulkan libraries (and Mesa's
//                  drivers) in /proc/PID/maps at the end of the window.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "display.h"
#include "frames.h"

namespace bench {

// Where a run's program shows its frames.
struct Setting {
    DisplayKind display = DisplayKind::x11;
    int scale = 1;  // on X11: Xft.dpi 96 x scale in the server's resources
    // Through the delaying proxy (X11): each direction delayed by this much;
    // below 0, the server's own socket.
    double one_way_ms = -1;
    bool waypipe = false;  // on Wayland: through waypipe's client and server
};

// The programs a run may start.
struct Programs {
    std::string seeker;  // the shipped program, from the command line
    std::string floor_xlib, floor_xcb, floor_wayland, peer, proxy;
    const std::string& of(Kind kind) const;
};

struct Options {
    Programs programs;
    std::string backend;     // the seeker's window backend, for the report
    bool with_peer = false;  // the plain-SDL2 peer beside the others (always in --rtt)
    std::string out_dir = ".";
    int runs = 3;
    int first_runs = 11;  // first-frame runs of each program in each setting
    double interval_ms = 1.0;
    double warmup_s = 1.0;
    double window_s = 10.0;
    int frames = 500;
    double give_up_s = 40.0;
    std::vector<DisplayKind> displays{DisplayKind::x11, DisplayKind::wayland};
    // --scale N: on X11 only, the seeker at scale 1 and at scale N side by side; 1 when not asked for.
    int scale = 1;
};

struct Result {
    bool ok = false;
    std::string error;
    double period_ms = NAN;       // median over the window
    double mean_period_ms = NAN;  // window length over frames in it
    double cpu_pct = NAN;
    double run_pct = NAN;  // the same from schedstat
    double rss_mb = NAN;
    double anon_mb = NAN;  // RssAnon
    double first_frame_ms = NAN;
    int frames = 0;         // frame periods in the window
    int jumps = 0;          // transitions that skipped identical-looking frames
    int unmatched = 0;      // grabs whose picture was no expected frame
    bool whole_ok = false;  // a grab of the whole window at the end showed the current frame
    int grabs = 0;
    double grab_ms = NAN;  // mean duration of one grab request
    std::vector<double> periods_ms;
    std::string note;            // what the program said about itself (the peer's renderer)
    std::string gl_libraries;    // the GL/EGL/GBM/Vulkan libraries mapped, comma-separated; empty when none
    double round_trip_ms = NAN;  // through the delaying proxy, when the run used one
};

double median(std::vector<double> v);

// Runs the program of `kind` once on a display of its own and measures it;
// with `first_only`, only until its first frame shows. On failure the
// result is not ok and says why.
Result measure(Kind kind, const Setting& where, const Expected& e, const Options& o, bool first_only = false);

}  // namespace bench
