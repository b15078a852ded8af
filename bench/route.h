// Benchmark, the distant display: the delaying proxy in front of a run's X server, and the round trip through it.
#pragma once

#include <memory>
#include <string>

#include "process.h"

namespace bench {

// Starts `proxy` (delay_proxy) on 127.0.0.1 in front of the X server named
// `server` (":N", its local socket), delaying each direction by `one_way_ms`,
// and measures the round trip a client gets through it. The proxy is
// killed when the route goes. Call only inside a private network namespace
// (enter_private_network): its port is then nobody else's.
class Route {
public:
    Route(const std::string& proxy, const std::string& server, double one_way_ms);

    // Why the route cannot be used; empty when it can.
    const std::string& error() const { return error_; }
    // The display a program is given: "127.0.0.1:N", reached through the proxy.
    const std::string& display() const { return display_; }
    // The median of 30 timed round trips (XSync) through the proxy.
    double round_trip_ms() const { return round_trip_ms_; }
    // Stops the proxy if it still runs; says how it ended and what it said.
    std::string stop();

private:
    std::unique_ptr<seeker_test::Process> process_;
    std::string display_;
    std::string error_;
    double round_trip_ms_ = 0;
};

// Moves this process (and every child it starts from now on) into a network
// namespace of its own with only the loopback interface, up. The proxy's
// port and all the traffic on 127.0.0.1 stay inside it. Returns why it
// could not; empty on success.
std::string enter_private_network();

}  // namespace bench
