// Benchmark, the start-up: time from exec to the first frame on screen, the seeker beside the bare program of the same steps.
//
// In each setting every program starts --first-runs times, each time on a
// display of its own, the programs taking turns (the order rotating from run
// to run), and each run ends once the first frame has shown. The seeker's
// median is set against the median of the floor that does the same steps
// and nothing more: the XCB floor on a distant X display, the Xlib floor on
// the local one, the wl_shm floor on Wayland.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "measure.h"
#include "output.h"

namespace bench {

struct StartUp {
    std::string name;  // the setting, as the table names it: "X11", "X11, +10 ms", ...
    Setting where;
    Kind floor;                // the bare program the seeker is set against
    double limit;              // the seeker's median at most this many times the floor's; NaN: for information
    std::vector<Kind> others;  // measured beside them, for information
    std::string unjudged;      // when set, the target is not judged, for this reason
    std::string why_not;       // set when a program got no first frame in three attempts: why
    std::map<Kind, std::vector<Result>> runs;
    int repeated = 0;  // runs repeated because their program lost its display
};

// The settings of `scripts/bench` for the displays asked for: X11 locally
// (against the Xlib floor), Wayland under weston and through waypipe
// (against the wl_shm floor); and of `--rtt`: X11 through the delaying proxy
// at round trips of 0, 10 and 30 ms (against the XCB floor).
std::vector<StartUp> local_start_ups(const Options& o);
std::vector<StartUp> distant_start_ups();

// libdecor's plugin where Debian's libdecor-0-0 looks for it (its file name); empty when none is installed.
std::string libdecor_plugin();

// Runs every setting's programs; a run that fails is run again, twice at most.
void measure_start_ups(std::vector<StartUp>& settings, const Expected& e, const Options& o);

// The medians (least and most beside them) and ratios as a table, the targets, and the JSON of every run.
std::string start_up_table(const std::vector<StartUp>& settings);
std::vector<Target> start_up_targets(const std::vector<StartUp>& settings);
std::string start_up_json(const std::vector<StartUp>& settings);

}  // namespace bench
