// A distant display for the tests and the benchmark: a TCP proxy on 127.0.0.1 in front of an X server's local socket, delaying each direction by a fixed time.
//
// usage: delay_proxy PORT SOCKET_PATH ONE_WAY_MICROSECONDS
//
// It listens on 127.0.0.1:PORT only; with PORT 0, on the first port from
// 6001 up that nobody holds (display number PORT - 6000, for DISPLAY
// 127.0.0.1:N), so that runs beside other servers and proxies never share one. For each client it connects to the
// server's Unix socket (a path, or "@name" for an abstract one: inside a
// private network namespace no server outside it can hold that name) and
// forwards both ways; every chunk read goes out
// once its delay has passed, in order, so a request and its reply take twice
// the delay more than they would directly: the round trip of a distant
// display. It prints "ready PORT" once it listens, and runs until killed, or
// until the process that started it ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace delay_proxy {

using Clock = std::chrono::steady_clock;

// The ports PORT 0 chooses among: X displays 1 to 999.
constexpr int kFirstAnyPort = 6001;
constexpr int kLastAnyPort = 6999;

struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;
    std::size_t sent = 0;
};

// One direction of one connection: what was read from `from`, waiting to go to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool ended = false;  // `from` said end of stream (or failed)
};

struct Link {
    Direction up;    // client to server
    Direction down;  // server to client
    bool done() const { return (up.ended && up.queue.empty()) || (down.ended && down.queue.empty()); }
};

void no_delay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int connect_server(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    socklen_t length = sizeof address;
    if (path.rfind('@', 0) == 0) {
        address.sun_path[0] = '\0';  // abstract: the name is the bytes after the NUL, exactly
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    nonblocking(fd);
    return fd;
}

// Reads what `d.from` has, stamped with its due time.
void take(Direction& d, Clock::duration delay)
{
    char buffer[65536];
    const ssize_t n = read(d.from, buffer, sizeof buffer);
    if (n > 0) {
        d.queue.push_back(Chunk{Clock::now() + delay, std::vector<char>(buffer, buffer + n), 0});
    } else if (n == 0) {
        d.ended = true;
    } else if (errno != EAGAIN && errno != EINTR) {
        std::fprintf(stderr, "delay_proxy: read: %s\n", std::strerror(errno));
        d.ended = true;
    }
}

// Writes the chunks that are due, as far as `d.to` takes them.
void give(Direction& d)
{
    const Clock::time_point now = Clock::now();
    while (!d.queue.empty() && d.queue.front().due <= now) {
        Chunk& c = d.queue.front();
        // send, not write: a peer gone away is an error here, never a SIGPIPE that ends every link.
        const ssize_t n = send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "delay_proxy: send: %s\n", std::strerror(errno));
                d.queue.clear();
                d.ended = true;
            }
            return;
        }
        c.sent += static_cast<std::size_t>(n);
        if (c.sent < c.bytes.size()) {
            return;
        }
        d.queue.pop_front();
    }
}

int run(int port, const std::string& socket_path, Clock::duration delay)
{
    // Wake-ups at the due times, not up to 50 us after them.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Never outlives the benchmark, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL);
    if (getppid() == 1) {
        return 1;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A port held by a listening socket (an X server's, another proxy's) is
    // refused by bind even with SO_REUSEADDR: taking one is atomic.
    const bool any_port = port == 0;
    for (int tried = any_port ? kFirstAnyPort : port;; ++tried) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(tried));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            port = tried;
            break;
        }
        if (listener < 0 || !any_port || errno != EADDRINUSE || tried == kLastAnyPort) {
            std::perror("delay_proxy: 127.0.0.1");
            return 1;
        }
    }
    if (listen(listener, 16) != 0) {
        std::perror("delay_proxy: listen");
        return 1;
    }
    std::printf("ready %d\n", port);
    std::fflush(stdout);

    std::vector<std::unique_ptr<Link>> links;
    for (;;) {
        std::vector<pollfd> watched{{listener, POLLIN, 0}};
        Clock::time_point next_due = Clock::time_point::max();
        for (const auto& link : links) {
            for (const Direction* d : {&link->up, &link->down}) {
                // An ended side is not watched (fd -1): it would report a hang-up at once, again and again.
                watched.push_back({d->ended ? -1 : d->from, POLLIN, 0});
                if (!d->queue.empty()) {
                    if (d->queue.front().due <= Clock::now()) {
                        watched.push_back({d->to, POLLOUT, 0});  // due, but the socket was full
                    } else {
                        next_due = std::min(next_due, d->queue.front().due);
                    }
                }
            }
        }
        timespec timeout{};
        const timespec* until = nullptr;
        if (next_due != Clock::time_point::max()) {
            const auto left = std::max(Clock::duration::zero(), next_due - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout = timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            until = &timeout;
        }
        if (ppoll(watched.data(), watched.size(), until, nullptr) < 0 && errno != EINTR) {
            std::perror("delay_proxy: ppoll");
            return 1;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? connect_server(socket_path) : -1;
            if (server >= 0) {
                nonblocking(client);
                no_delay(client);
                auto link = std::make_unique<Link>();
                link->up.from = client;
                link->up.to = server;
                link->down.from = server;
                link->down.to = client;
                links.push_back(std::move(link));
            } else if (client >= 0) {
                close(client);
            }
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0 || watched[i].events != POLLIN) {
                continue;
            }
            for (const auto& link : links) {
                for (Direction* d : {&link->up, &link->down}) {
                    if (d->from == watched[i].fd && !d->ended) {
                        take(*d, delay);
                    }
                }
            }
        }
        for (auto& link : links) {
            give(link->up);
            give(link->down);
        }
        // A link ends once one side ended and all it sent went through.
        for (auto it = links.begin(); it != links.end();) {
            if ((*it)->done()) {
                std::fprintf(stderr, "delay_proxy: a link ended: the %s closed\n",
                             (*it)->up.ended ? "client" : "server");
                close((*it)->up.from);
                close((*it)->down.from);
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace delay_proxy

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: delay_proxy PORT SOCKET_PATH ONE_WAY_MICROSECONDS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const long delay_us = std::atol(argv[3]);
    if (port < 0 || port > 65535 || delay_us < 0 || (port == 0 && std::strcmp(argv[1], "0") != 0)) {
        std::fprintf(stderr, "delay_proxy: bad port or delay\n");
        return 2;
    }
    return delay_proxy::run(port, argv[2], std::chrono::microseconds(delay_us));
}
