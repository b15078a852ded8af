// Benchmark, the servers of a run: a private Xvfb, weston inside one, and waypipe's client in front of weston.
//
// Each is started for one run and killed when it goes, so no run finds
// another's windows, caches or sockets. Their programs' paths are found when
// the benchmark is configured (SEEKER_BENCH_XVFB, _WESTON, _WAYPIPE).
#pragma once

#include <memory>
#include <string>

#include "process.h"

namespace bench {

// Xvfb on a free display number (it writes the number it took to -displayfd),
// TrueColor at depth 24, no TCP listener of its own.
class Xvfb {
public:
    Xvfb(int width, int height);
    const std::string& error() const { return error_; }  // why it did not start; empty once it has
    const std::string& name() const { return name_; }    // ":N", for DISPLAY

private:
    std::unique_ptr<seeker_test::Process> process_;
    std::string name_;
    std::string error_;
};

// weston inside its own Xvfb: the X11 backend, pixman renderer, kiosk shell,
// one 640x480 output whose window sits at the top-left of the Xvfb's screen,
// on a socket in a fresh 0700 runtime folder. Clients get a cursor theme
// whose pointer is one transparent pixel: the compositor draws the pointer
// into its output, and it must not cover the window's pixels.
class Weston {
public:
    Weston();
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    const std::string& error() const { return error_; }
    const Xvfb& x() const { return x_; }
    const std::string& base() const { return base_; }  // a folder of this run's, removed at the end
    // A client on this compositor alone: no DISPLAY, so nothing can fall back to X11.
    seeker_test::EnvChanges client_environment() const;

private:
    Xvfb x_;
    std::string base_;
    std::unique_ptr<seeker_test::Process> process_;
    std::string error_;
};

// waypipe's client, connected to weston and listening on a socket of the
// run's: a program started through `waypipe server` reaches weston through
// both, as over ssh (both on this machine, with nothing between them).
class Waypipe {
public:
    explicit Waypipe(const Weston& weston);
    const std::string& error() const { return error_; }
    // The command that runs `program` through it.
    seeker_test::Command command(const std::string& program) const;

private:
    std::string socket_;
    std::unique_ptr<seeker_test::Process> process_;
    std::string error_;
};

}  // namespace bench
