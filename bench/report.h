// Benchmark, reporting: the table of medians per display against the targets, the JSON and every frame period.
#pragma once

#include <string>
#include <vector>

#include "measure.h"

namespace bench {

// Both programs' runs on one kind of display.
struct DisplayResults {
    DisplayKind display;
    std::vector<Result> ours;
    std::vector<Result> peers;
};

// Prints the table (medians of the runs, ratios, targets; a block of rows
// per display) on stdout and writes it, the JSON of every run and every
// frame period to o.out_dir.
void report(const std::vector<DisplayResults>& results, const Options& o);

// Today's date (YYYY-MM-DD), and the machine: cores, CPU model, system, kernel.
std::string today();
std::string machine_description();

}  // namespace bench
