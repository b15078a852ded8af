// Benchmark, reporting the steady runs: the medians per display and their ratios, the targets met or not, the JSON and every frame period.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "measure.h"
#include "output.h"

namespace bench {

// The programs' runs on one kind of display: the seeker's, the Xlib floor's
// (X11 only), the peer's when asked for.
struct DisplayResults {
    DisplayKind display;
    std::map<Kind, std::vector<Result>> runs;
    std::vector<Result> scaled;  // the seeker at the scale asked for (--scale), on X11 beside its runs at scale 1
    std::string error;           // why a run failed: the display's figures are then not reported
};

const char* kind_name(Kind kind);  // "seeker", "Xlib floor", ...
std::string kind_key(Kind kind);   // "seeker", "floor_xlib", ...: for JSON and the plots' columns

// The medians of the runs, a block of rows per display with the seeker's
// ratios to the others, as a Markdown table.
std::string steady_table(const std::vector<DisplayResults>& results, const Options& o);
// The seeker's targets on each display measured.
std::vector<Target> steady_targets(const std::vector<DisplayResults>& results, const Options& o);
// Every display's medians, ratios and runs, as a JSON object.
std::string steady_json(const std::vector<DisplayResults>& results, const Options& o);
// Every frame period of every run, one column a program and display, to `path`.
void write_periods(const std::vector<DisplayResults>& results, const Options& o, const std::string& path);

}  // namespace bench
