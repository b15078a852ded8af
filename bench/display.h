// Benchmark, the display: a private Xvfb (with weston in it, for Wayland) for each run, and fast grabs of its screen through MIT-SHM.
//
// A grab costs the X server a copy of the grabbed area, and the server is
// also what both programs wait on every frame; so the grabs cover only the
// part of the window that any expected frame draws in (a few pixels wider),
// which keeps each one short. At the end of each run one grab of the whole
// window checks that nothing was drawn outside that part.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <string>

#include "frames.h"
#include "process.h"
#include "servers.h"

namespace bench {

// Seconds on the monotonic clock, which times grabs, frames and CPU windows alike.
double now_s();
void sleep_until(double t);

// Screen grabs of the window area through MIT-SHM: one request per grab,
// the pixels land in shared memory without going through the socket. A
// window at a whole scale shows each canvas pixel as a block of scale x
// scale device pixels: the grab covers the area's blocks and reads one
// pixel of each, so a picture signs the same at any scale.
class Grabber {
public:
    Grabber(const std::string& display_name, const Area& area, int scale = 1);
    ~Grabber();
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    bool ok() const { return attached_; }

    // Grabs the area, in window coordinates (both programs put their window
    // at the top-left of the screen), and signs it. Returns the grab's time:
    // the middle of the request.
    double grab(Signature& s);

private:
    void sign_blocks(const char* row, int base, Signature& s) const;
    void sign_pairs(const char* row, int base, Signature& s) const;

    Area area_;
    int scale_ = 1;
    Display* display_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool attached_ = false;
};

// The display a program runs on: an X server, or a Wayland compositor
// (weston in an X server of its own: servers.h). Either way the grabs read
// the X server's screen.
enum class DisplayKind { x11, wayland };

const char* display_name(DisplayKind kind);  // "X11", "Wayland"

// One run's display: its own Xvfb (or weston in one), a grabber over the
// area frames draw in and one over the whole window. The grabbers close
// before the servers go. On X11 at a scale above 1, the server's resources
// hold Xft.dpi at that scale (96 dpi each) before any program starts, as
// `xrdb -merge` leaves them on a high-density desktop, and its screen holds
// the window at that scale.
class Screen {
public:
    Screen(const Area& area, DisplayKind kind, int scale = 1);

    // Why the display cannot be used; empty when it can.
    const std::string& error() const { return error_; }
    // What puts a program on this display alone.
    seeker_test::EnvChanges environment() const;
    const std::string& name() const { return x_name_; }  // the X server's ":N"
    Weston* weston() const { return weston_.get(); }     // on Wayland
    Grabber& area() { return *area_; }
    Grabber& whole() { return *whole_; }

private:
    std::unique_ptr<Xvfb> x_;
    std::unique_ptr<Weston> weston_;
    std::string x_name_;
    std::unique_ptr<Grabber> area_;
    std::unique_ptr<Grabber> whole_;
    std::string error_;
};

}  // namespace bench
