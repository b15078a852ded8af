// Preloaded into the seeker alone: at the start of its Nth wait between frames (SEEKER_STOP_AT_WAIT=N), the process stops itself (SIGSTOP).
//
// A wait is a timed poll of the display's socket: the poll family's calls with
// a timeout. One wait may poll several times (woken by each event that comes
// in), always toward the same deadline, so a poll whose deadline lies within
// kSameWait of the last one's belongs to the same wait; the next frame's wait
// ends a whole frame later. The stop comes at the first poll of wait N,
// before it sleeps: what the program sent the server up to there is all the
// test can see while it stays stopped. No shipped code knows of it.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>

#include <cstddef>
#include <cstdlib>
#include <ctime>

namespace stop_at_wait {
namespace {

// Far below a frame's wait (20 ms), far above the drift of one wait's deadline
// between its polls (the time between two clock readings).
constexpr long long kSameWaitNs = 5000000;

long long now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

const long stop_at = [] {
    const char* given = std::getenv("SEEKER_STOP_AT_WAIT");
    return given != nullptr ? std::atol(given) : 0;
}();

long waits = 0;
long long last_deadline = 0;

// Called at each timed poll with its timeout; stops the process at the first
// poll of the wait numbered stop_at.
void at_timed_poll(long long timeout_ns)
{
    const long long deadline = now_ns() + timeout_ns;
    const long long apart = deadline > last_deadline ? deadline - last_deadline : last_deadline - deadline;
    if (waits == 0 || apart > kSameWaitNs) {
        ++waits;
        if (waits == stop_at) {
            raise(SIGSTOP);
        }
    }
    last_deadline = deadline;
}

long long ns(const timespec* t) { return static_cast<long long>(t->tv_sec) * 1000000000 + t->tv_nsec; }

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace stop_at_wait

using namespace stop_at_wait;

extern "C" {

int poll(pollfd* fds, nfds_t n, int timeout_ms)
{
    static const auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
    if (timeout_ms > 0) {
        at_timed_poll(timeout_ms * 1000000LL);
    }
    return real(fds, n, timeout_ms);
}

int ppoll(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask)
{
    static const auto real = next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    if (timeout != nullptr && ns(timeout) > 0) {
        at_timed_poll(ns(timeout));
    }
    return real(fds, n, timeout, mask);
}

// What poll and ppoll become in a program built with _FORTIFY_SOURCE: the
// C library's own names, hence the reserved spelling.
int __poll_chk(pollfd* fds, nfds_t n, int timeout_ms, std::size_t size)
{
    static const auto real = next<int (*)(pollfd*, nfds_t, int, std::size_t)>("__poll_chk");
    if (timeout_ms > 0) {
        at_timed_poll(timeout_ms * 1000000LL);
    }
    return real(fds, n, timeout_ms, size);
}

int __ppoll_chk(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask, std::size_t size)
{
    static const auto real =
        next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*, std::size_t)>("__ppoll_chk");
    if (timeout != nullptr && ns(timeout) > 0) {
        at_timed_poll(ns(timeout));
    }
    return real(fds, n, timeout, mask, size);
}

}  // extern "C"
