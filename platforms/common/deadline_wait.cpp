// Sleeping to a deadline while watching a socket: ppoll to the nanosecond on Linux, plain POSIX poll elsewhere.
#include "deadline_wait.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

#include <poll.h>

#ifdef __linux__
#include <sys/prctl.h>

#include <ctime>
#endif

namespace bgi {

Woken wait_readable_until(int fd, Clock::time_point deadline)
{
    using std::chrono::duration_cast;
    for (;;) {
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return Woken::deadline;
        }
        pollfd watched{fd, POLLIN, 0};
#ifdef __linux__
        // ppoll takes the time left to the nanosecond: a quiet wait is one wake-up.
        // The kernel may otherwise let a timeout run up to 50 us late to batch wake-ups.
        static const int exact_timeouts = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        static_cast<void>(exact_timeouts);
        const auto ns = duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const int ready = ppoll(&watched, 1, &timeout, nullptr);
#else
        // poll counts whole milliseconds: watch for the whole ones left (cut
        // down, so never past the deadline), then sleep the last fraction
        // without watching; a message arriving then waits at most 1 ms.
        const auto ms = duration_cast<std::chrono::milliseconds>(left).count();
        if (ms == 0) {
            std::this_thread::sleep_until(deadline);
            continue;  // the clock decides, not the sleep
        }
        const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(ms, INT_MAX)));
#endif
        if (ready > 0) {
            return (watched.revents & POLLNVAL) != 0 ? Woken::not_a_socket : Woken::readable;
        }
        if (ready < 0 && errno != EINTR) {
            return Woken::not_a_socket;
        }
        // A timeout (which may end a hair early) or a signal: the clock decides.
    }
}

}  // namespace bgi
