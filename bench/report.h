// Benchmark, reporting: the table of medians per display, the targets met or not, the JSON and every frame period.
#pragma once

#include <string>
#include <vector>

#include "measure.h"

namespace bench {

// The programs' runs on one kind of display (the floor's on X11 only, the
// peer's when it was asked for).
struct DisplayResults {
    DisplayKind display;
    std::vector<Result> ours;
    std::vector<Result> floors;
    std::vector<Result> peers;
    std::vector<Result> scaled;  // the seeker at the scale asked for (--scale), on X11 beside `ours` at scale 1
    std::string error;           // why a run failed: the display's figures are then not reported
};

const char* kind_name(Kind kind);  // "seeker", "floor", "peer"

// Prints the table (medians of the runs and their ratios, a block of rows
// per display) and the targets (each one measured, its limit, met or not)
// on stdout, and writes them, the JSON of every run and every frame period
// to o.out_dir. `load_before` is the machine's load average at the start.
void report(const std::vector<DisplayResults>& results, const Options& o, const std::string& load_before);

// The load averages over 1, 5 and 15 minutes, from /proc/loadavg.
std::string load_average();

// Today's date (YYYY-MM-DD), and the machine: cores, CPU model, system, kernel.
std::string today();
std::string machine_description();

}  // namespace bench
