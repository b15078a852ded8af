// Test support: whether a server listens on a Unix socket yet, proven by a connection it takes.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace seeker_test {

// A server's socket file appears at bind(), before its listen(): a client that
// connects in between is refused, and the program under test would take that for
// no compositor at all. A connection that is taken proves the listen; one that
// connects early waits in the backlog until the server's loop runs. The server
// sees this one hang up at once.
inline bool listening(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool taken = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return taken;
}

}  // namespace seeker_test
