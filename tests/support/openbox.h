// Test support: openbox, a real window manager, on a test's own X server, and what a user, a taskbar or a pager asks of it.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "temporary_folder.h"
#include "xserver.h"

namespace seeker_test {

// openbox managing the screen of `x`, for as long as the object lives. It
// reads the system's own configuration (Debian's /etc/xdg/openbox/rc.xml, as
// a user who never changed it has), never the caller's: its home and
// configuration folders are fresh ones of its own. `rules`, where given, are
// openbox <application> elements put first into that configuration's
// per-application rules, as a user adds them to ~/.config/openbox/rc.xml.
class Openbox {
public:
    explicit Openbox(const XServer& x, const std::string& rules = "");
    ~Openbox();
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    // Empty once openbox manages the screen (it has announced itself on the
    // root window); otherwise what went wrong, with what openbox said.
    const std::string& failure() const { return failure_; }

    // The frame openbox put around `window`, as it announces it
    // (_NET_FRAME_EXTENTS): left, right, top, bottom. Waits up to `timeout`
    // for it; empty when the window got none.
    std::vector<long> frame_extents(unsigned long window, std::chrono::milliseconds timeout);

    // An EWMH request about `window`, sent to the root window as a taskbar or a pager sends it.
    void ask(unsigned long window, const char* message, const std::vector<long>& data);
    long atom(const char* name);

    // The pointer and the keyboard through XTEST, as a mouse and keys use them.
    void move_to(int x, int y);
    void button(unsigned int number, bool down);
    void key(const char* keysym_name, bool down);

    // The test's own connection to the server, for the requests not offered here.
    Display* display() const { return d_; }

private:
    std::vector<long> cardinals(unsigned long window, const char* name, Atom type);

    TemporaryFolder dir_{"openbox"};  // openbox's home and configuration, removed after it has gone
    std::unique_ptr<Process> openbox_;
    Display* d_ = nullptr;
    std::string failure_;
};

}  // namespace seeker_test
