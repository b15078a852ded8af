// Waiting on the steady clock until a deadline, woken early only by a socket with something to read.
#pragma once

#include <chrono>

namespace bgi {

using Clock = std::chrono::steady_clock;

enum class Woken {
    readable,      // the socket has something to read
    deadline,      // the deadline has passed
    not_a_socket,  // the socket cannot be watched (closed, or an error): wait some other way
};

// Sleeps until `deadline` or until `fd` is readable, whichever comes first.
// Never returns `deadline` before the deadline, and never spins: the process
// sleeps in the kernel the whole time.
Woken wait_readable_until(int fd, Clock::time_point deadline);

}  // namespace bgi
