// Test support: what a program costs while its display is stopped (SIGSTOP): its own CPU time, from /proc.
#pragma once

#include <chrono>
#include <string>

namespace seeker_test {

// The CPU time the process has used so far, user and system together, in
// the kernel's clock ticks (sysconf(_SC_CLK_TCK) a second, 100 on Linux);
// -1 when it cannot be read (the process is gone).
long cpu_ticks(int pid);

struct StoppedCost {
    long ticks = 0;                        // the program's CPU time over the stops
    long stopped_ticks = 0;                // the stops' own length, in the same ticks
    std::chrono::milliseconds stopped{0};  // the same, in milliseconds, for messages
    std::string error;                     // why nothing could be measured; empty when it was
};

// Stops the display's process (SIGSTOP) `times` times for `each`, resuming
// it (SIGCONT) for `between` after each stop, and adds up the program's CPU
// time over the stops: each counted from when the kernel shows the display
// stopped to just before it is resumed. The display runs again on return,
// whatever happened.
StoppedCost cost_while_display_stopped(int display_pid, int program_pid, int times, std::chrono::milliseconds each,
                                       std::chrono::milliseconds between);

}  // namespace seeker_test
