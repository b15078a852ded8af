// Benchmark, reporting: the table of medians against the targets, the JSON and every frame period.
#pragma once

#include <string>
#include <vector>

#include "measure.h"

namespace bench {

// Prints the table (medians of the runs, ratios, targets) on stdout and
// writes it, the JSON of every run and every frame period to o.out_dir.
void report(const std::vector<Result>& ours, const std::vector<Result>& peers, const Options& o);

// Today's date (YYYY-MM-DD), and the machine: cores, CPU model, system, kernel.
std::string today();
std::string machine_description();

}  // namespace bench
