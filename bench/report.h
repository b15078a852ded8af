// Benchmark, reporting: the table of medians against the targets, the JSON and every frame period.
#pragma once

#include <vector>

#include "measure.h"

namespace bench {

// Prints the table (medians of the runs, ratios, targets) on stdout and
// writes it, the JSON of every run and every frame period to o.out_dir.
void report(const std::vector<Result>& ours, const std::vector<Result>& peers, const Options& o);

}  // namespace bench
