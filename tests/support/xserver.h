// Test support: a private Xvfb server per test, with XTEST keys, window-manager close requests and screenshots.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "process.h"

namespace seeker_test {

struct WindowGeometry {
    int x = 0, y = 0;  // top-left of the drawing area, in root coordinates
    int width = 0, height = 0;
};

// An RGB picture, rows top to bottom, 8 bits a channel. A screen with fewer
// bits a channel (5-6-5 at depth 16) holds only the top `bits` of each value;
// the rest repeat those bits, so full black and full white stay 0 and 255.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    int bits[3] = {8, 8, 8};  // red, green, blue: the bits the screen keeps of each
};

// True when every pixel of the picture is black (as the window is before its first frame).
bool all_black(const Screenshot& shot);

// How many pixels are neither black nor white: what the seeker never draws.
long foreign_pixels(const Screenshot& shot);

// Starts its own Xvfb (of the given depth: TrueColor at 15, 16, 24 and 30,
// PseudoColor at 8; no window manager) on a free display number and connects
// to it. Nothing here touches
// the caller's own DISPLAY. `options` go to Xvfb as well (say "-extension",
// "MIT-SHM" for a server without shared memory, "-cc", "2" for another
// default visual class). A `launcher`'s words come
// before Xvfb's on its command line (say "unshare", "--ipc" for a server in an
// IPC namespace of its own); it must become Xvfb in the same process, as
// unshare does without --fork, so that server_pid() is the server's. A
// launcher that fails leaves ok() false.
class XServer {
public:
    explicit XServer(int width = 1024, int height = 768, int depth = 24, const std::vector<std::string>& options = {},
                     const std::vector<std::string>& launcher = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& name() const { return name_; }  // ":N", for DISPLAY
    // The environment changes that put a child on this server alone: never
    // the caller's desktop, X11 or Wayland, and no forced SDL video driver.
    EnvChanges environment() const;
    // The Xvfb process, for the pacing tests' scheduling priority.
    int server_pid() const { return pid_; }

    // The first top-level window whose title is `title`, or 0 when none
    // appears within `timeout`.
    unsigned long wait_for_window(const std::string& title, std::chrono::milliseconds timeout);
    WindowGeometry geometry(unsigned long window);
    // The window's _NET_WM_ICON: for each icon its width, its height, then its
    // ARGB pixels, rows top to bottom; empty while the window has none.
    std::vector<std::uint32_t> icon_property(unsigned long window);

    // Reads the screen's pixels in the given area, as the screen shows them:
    // decoded through the visual's colour masks (any bits a channel, any byte
    // order) on a TrueColor or DirectColor screen, through the installed
    // (default) colormap on an indexed one (PseudoColor, GrayScale, ...).
    Screenshot grab(int x, int y, int width, int height);
    // The 640x480 area at the origin once something is drawn on it (a window
    // there opens black); still all black when nothing is within `timeout`.
    Screenshot first_frame(std::chrono::milliseconds timeout);
    // A later picture of the 640x480 area at the origin than `earlier`: after a
    // little wait (200 ms), once it differs; still the same when nothing changes within `timeout`.
    Screenshot frame_after(const Screenshot& earlier, std::chrono::milliseconds timeout);

    // Starts counting the updates of `window`: each drawing request that
    // reaches its pixels, as the DAMAGE extension reports it. False when the
    // server has no DAMAGE extension.
    bool count_updates(unsigned long window);
    // How many updates had reached the window when the server handled the
    // last grab or check_updates: for a grab, exactly those its picture
    // shows, however late the test looks.
    long updates() const { return updates_; }
    // One round trip, no picture: brings updates() up to the moment the
    // server handles it.
    long check_updates();

    // Whether the server's keyboard has a key for the keysym (a key that
    // has none cannot be pressed).
    bool has_key(const std::string& keysym_name);

    // Key events through XTEST, as a keyboard would send them.
    void key_down(const std::string& keysym_name);
    void key_up(const std::string& keysym_name);
    void tap(const std::string& keysym_name);
    // Down and up with the server grabbed: the server handles no other
    // client's request between them, so no program polling the keyboard's
    // state (XQueryKeymap) can find the key down. For a test that asserts a
    // tap goes unseen: a plain tap's press can straddle a poll.
    void tap_atomically(const std::string& keysym_name);

    // Gives the window the keyboard focus, as a window manager would on a click.
    void focus(unsigned long window);

    // What a window manager sends when the user closes a window: a
    // WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
    void request_close(unsigned long window);

    // Ends the server abruptly (SIGKILL), as when a display goes away. Our own
    // connection is closed first; ok() is false from then on.
    void kill_server();

    // Closes our own connection and leaves the server running: the server
    // can then be stopped (SIGSTOP) and killed, since closing a connection
    // waits for the server. Nothing but server_pid() and kill_server() may
    // be used afterwards.
    void close_connection();

private:
    // Takes the DAMAGE reports that have come in, and counts those the server
    // sent before it read request number `serial`.
    void take_updates(unsigned long serial);

    void* display_ = nullptr;  // Display*
    int pid_ = -1;
    std::string name_;
    int damage_event_ = -1;  // the DAMAGE extension's notify event type; -1 while not counting
    long updates_ = 0;
    std::vector<unsigned long> later_updates_;  // the serials of reports not counted yet
};

}  // namespace seeker_test
