// Test support: a program's CPU time, read from /proc/<pid>/stat, over the times its display is stopped.
#include "stopped_display.h"

#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "process.h"

namespace seeker_test {
namespace {

using Clock = std::chrono::steady_clock;

// The fields of /proc/<pid>/stat after the command's name (which is in
// parentheses and may hold spaces): the state comes first. Empty when gone.
std::string stat_after_name(int pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos ? std::string() : stat.substr(end + 2);
}

// Whether the kernel shows the process stopped by a signal ('T').
bool stopped(int pid)
{
    const std::string fields = stat_after_name(pid);
    return !fields.empty() && fields[0] == 'T';
}

}  // namespace

long cpu_ticks(int pid)
{
    // After the name: state (field 3) ... utime (14), stime (15).
    std::istringstream fields(stat_after_name(pid));
    std::string field;
    long utime = -1;
    long stime = -1;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) {
            utime = std::stol(field);
        } else if (number == 15) {
            stime = std::stol(field);
        }
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

StoppedCost cost_while_display_stopped(int display_pid, int program_pid, int times, std::chrono::milliseconds each,
                                       std::chrono::milliseconds between)
{
    StoppedCost cost;
    const double ticks_per_ms = static_cast<double>(sysconf(_SC_CLK_TCK)) / 1000.0;
    Clock::duration stopped_for{};
    for (int i = 0; i < times && cost.error.empty(); ++i) {
        kill(display_pid, SIGSTOP);
        // The stop is the kernel's to make; its clock starts once the display is stopped for sure.
        const auto give_up = Clock::now() + std::chrono::seconds(10);
        while (!stopped(display_pid) && Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Clock::time_point from = Clock::now();
        const long before = cpu_ticks(program_pid);
        std::this_thread::sleep_for(each);
        const long after = cpu_ticks(program_pid);
        const Clock::time_point to = Clock::now();
        const bool was_stopped = stopped(display_pid);
        kill(display_pid, SIGCONT);
        if (!was_stopped) {
            cost.error = "the display never showed as stopped";
        } else if (before < 0 || after < 0) {
            cost.error = "the program ended while the display was stopped";
        } else {
            cost.ticks += after - before;
            stopped_for += to - from;
        }
        std::this_thread::sleep_for(between);
    }
    cost.stopped = std::chrono::duration_cast<std::chrono::milliseconds>(stopped_for);
    cost.stopped_ticks = static_cast<long>(static_cast<double>(cost.stopped.count()) * ticks_per_ms);
    return cost;
}

}  // namespace seeker_test
