// Benchmark, the display's round trip (--rtt): the frame period locally and through the delaying proxy, and the first frame there.
#pragma once

#include "frames.h"
#include "measure.h"

namespace bench {

// In a private network namespace, measures the seeker and the peer on the
// server's own socket, then through the delaying proxy at round trips of
// 0, 2, 10 and 30 ms, side by side in one run, with this machine's bare
// ppoll wake-up lateness; then the first frames through the proxy
// (startup.h). Prints the tables and writes them, the JSON and rtt.dat (for
// the plot) to o.out_dir. Returns the process's exit status.
int run_rtt(const Options& o, const Expected& e);

}  // namespace bench
