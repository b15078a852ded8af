// Preloaded into a test run: inside the seeker program alone, every timed wait returns at once and the monotonic clock jumps ahead at each reading.
//
// The pacing guard (x11_pacing_guard_test) runs the window tests' pacing case
// with this library in LD_PRELOAD. Every process of that run loads it, the
// test program, Xvfb and the recorded program too; only the process whose
// executable is SEEKER_PROGRAM is changed, the others are passed straight
// through. No shipped code knows of it.
#include <dlfcn.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace waits_cut_short {
namespace {

// How far the monotonic clocks jump at each reading: a 20 ms wait that
// re-reads the clock between tries is over after 20 of them.
constexpr long kJumpNs = 1000000;

std::atomic<long long> jumped_ns{0};

bool in_the_program()
{
    // Decided once, on the first call, from the executable's own path.
    static const bool yes = [] {
        char* self = realpath("/proc/self/exe", nullptr);
        char* program = realpath(SEEKER_PROGRAM, nullptr);
        const bool same = self != nullptr && program != nullptr && std::string_view(self) == program;
        std::free(self);
        std::free(program);
        return same;
    }();
    return yes;
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool monotonic(clockid_t clock)
{
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_MONOTONIC_COARSE ||
           clock == CLOCK_BOOTTIME;
}

const timespec kZero{0, 0};

}  // namespace
}  // namespace waits_cut_short

using namespace waits_cut_short;

extern "C" {

int clock_gettime(clockid_t clock, timespec* now)
{
    static const auto real = next<int (*)(clockid_t, timespec*)>("clock_gettime");
    const int result = real(clock, now);
    if (result == 0 && monotonic(clock) && in_the_program()) {
        const long long ahead = jumped_ns.fetch_add(kJumpNs) + kJumpNs;
        long long ns = now->tv_nsec + ahead % 1000000000;
        now->tv_sec += static_cast<time_t>(ahead / 1000000000 + ns / 1000000000);
        now->tv_nsec = static_cast<long>(ns % 1000000000);
    }
    return result;
}

int poll(pollfd* fds, nfds_t n, int timeout_ms)
{
    static const auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
    return real(fds, n, timeout_ms > 0 && in_the_program() ? 0 : timeout_ms);
}

int ppoll(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask)
{
    static const auto real = next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    return real(fds, n, timeout != nullptr && in_the_program() ? &kZero : timeout, mask);
}

// What poll and ppoll become in a program built with _FORTIFY_SOURCE: the
// C library's own names, hence the reserved spelling.
int __poll_chk(pollfd* fds, nfds_t n, int timeout_ms, std::size_t size)
{
    static const auto real = next<int (*)(pollfd*, nfds_t, int, std::size_t)>("__poll_chk");
    return real(fds, n, timeout_ms > 0 && in_the_program() ? 0 : timeout_ms, size);
}

int __ppoll_chk(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask, std::size_t size)
{
    static const auto real =
        next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*, std::size_t)>("__ppoll_chk");
    return real(fds, n, timeout != nullptr && in_the_program() ? &kZero : timeout, mask, size);
}

int select(int n, fd_set* read, fd_set* write, fd_set* except, timeval* timeout)
{
    static const auto real = next<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)>("select");
    timeval zero{0, 0};
    return real(n, read, write, except, timeout != nullptr && in_the_program() ? &zero : timeout);
}

int pselect(int n, fd_set* read, fd_set* write, fd_set* except, const timespec* timeout, const sigset_t* mask)
{
    static const auto real = next<int (*)(int, fd_set*, fd_set*, fd_set*, const timespec*, const sigset_t*)>("pselect");
    return real(n, read, write, except, timeout != nullptr && in_the_program() ? &kZero : timeout, mask);
}

int epoll_wait(int epoll, epoll_event* events, int n, int timeout_ms)
{
    static const auto real = next<int (*)(int, epoll_event*, int, int)>("epoll_wait");
    return real(epoll, events, n, timeout_ms > 0 && in_the_program() ? 0 : timeout_ms);
}

int nanosleep(const timespec* length, timespec* left)
{
    static const auto real = next<int (*)(const timespec*, timespec*)>("nanosleep");
    return in_the_program() ? 0 : real(length, left);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* left)
{
    static const auto real = next<int (*)(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
    return in_the_program() ? 0 : real(clock, flags, until, left);
}

int usleep(useconds_t length)
{
    static const auto real = next<int (*)(useconds_t)>("usleep");
    return in_the_program() ? 0 : real(length);
}

}  // extern "C"
