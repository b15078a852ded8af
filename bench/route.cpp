// Benchmark, the distant display: the private network namespace, the delaying proxy and the round trip through it.
#include "route.h"

#include <X11/Xlib.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "display.h"
#include "measure.h"

namespace bench {

std::string enter_private_network()
{
    if (unshare(CLONE_NEWNET) != 0) {
        return std::string("no private network namespace (") + std::strerror(errno) +
               "): run as root, or under unshare --map-root-user --net";
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) {
        close(fd);
    }
    return up ? "" : std::string("the loopback interface would not come up: ") + std::strerror(errno);
}

Route::Route(const std::string& proxy, const std::string& server, double one_way_ms)
{
    const std::string number = server.substr(server.find(':') + 1);
    const std::string port = std::to_string(6000 + std::stoi(number));
    const std::string delay_us = std::to_string(static_cast<long>(one_way_ms * 1000 + 0.5));
    // The server's abstract socket: in this private namespace only the run's own server holds that name, whereas
    // the path in /tmp is shared with every X server of the machine.
    process_ = std::make_unique<seeker_test::Process>(
        proxy, std::vector<std::string>{port, "@/tmp/.X11-unix/X" + number, delay_us});
    display_ = "127.0.0.1:" + number;

    // The proxy listens within moments; a connection through it proves it.
    Display* d = nullptr;
    const double give_up = now_s() + 10;
    while ((d = XOpenDisplay(display_.c_str())) == nullptr && now_s() < give_up && process_->running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (d == nullptr) {
        error_ = "the delaying proxy could not be reached at " + display_;
        return;
    }
    std::vector<double> trips;
    for (int i = 0; i < 30; ++i) {
        const double t0 = now_s();
        XSync(d, False);
        trips.push_back((now_s() - t0) * 1000);
    }
    XCloseDisplay(d);
    round_trip_ms_ = median(trips);
}

std::string Route::stop()
{
    if (process_ == nullptr) {
        return "";
    }
    const bool was_running = process_->running();
    process_->signal(SIGKILL);
    const seeker_test::ProcessResult r = process_->wait(std::chrono::seconds(1));
    return std::string(was_running ? " The delaying proxy ran on" : " The delaying proxy had ended") + " (" +
           (r.exited ? "status " + std::to_string(r.exit_status) : "signal " + std::to_string(r.signal)) +
           "), and said: " + r.err;
}

}  // namespace bench
