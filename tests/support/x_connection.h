// Test support: a connection of the test's own to an X server, for the few requests XServer does not offer.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace seeker_test {

// Closed with the object; get() is null when the server could not be reached.
class XConnection {
public:
    explicit XConnection(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
    ~XConnection()
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return display_; }

private:
    Display* display_;
};

}  // namespace seeker_test
