// Test support: a private Wayland compositor (weston's X11 backend inside its own Xvfb), its screenshots and its keys.
#pragma once

#include <memory>
#include <string>

#include "process.h"
#include "temporary_folder.h"
#include "xserver.h"

namespace seeker_test {

// Starts a private Xvfb, then weston inside it with the kiosk shell and one
// 640x480 output, listening on its own socket in a fresh 0700 runtime folder.
// A client's window fills the output from (0,0). At scale 2 the output is
// 640x480 in surface coordinates and 1280x960 device pixels: weston's X
// window, and its screenshots, are 1280x960. Clients get a cursor theme
// whose pointer is a single transparent pixel: the compositor draws the
// pointer into its screenshots, and it must not cover the window's pixels.
// Other set-ups give compositors that lack something a window needs.
class Weston {
public:
    enum class Setup {
        one_output,             // the above
        one_output_at_scale_2,  // the above, at scale 2 (wl_output.scale 2)
        // Two 640x480 outputs side by side, X1 at scale 2 (its X window
        // 1280x960) and X2 at scale 1 with the app_id "seeker" (the kiosk
        // shell shows that app's window on X2). Once X2 is removed
        // (remove_output_at_scale_1) the kiosk shell shows the window on no
        // output at all. Screenshots show both outputs until then.
        two_outputs_at_scales_2_and_1,
        no_output,  // the X11 backend with no output at all: a seat, no screen
        headless,   // the headless backend: an output that shows nothing, no seat
        // One 640x480 output under weston's desktop shell instead of the kiosk
        // shell: a panel, windows placed where the shell chooses and shown
        // windowed, their decorations left to the clients.
        desktop_shell,
        // One output, the keyboard's layout with Escape and Caps Lock swapped
        // (the xkb option caps:swapescape): the key weston's keymap calls
        // Escape is the one at Caps Lock's place (evdev code 58), and the
        // Escape key (code 1) is Caps Lock. key("Caps_Lock") presses the
        // former, key("Escape") the latter: keys go by the X server's
        // unchanged layout.
        one_output_escape_on_caps_lock,
    };
    // With `log_protocol`, weston's log (protocol_log) holds every request
    // and event of its clients ("proto" scope) besides its own messages.
    explicit Weston(Setup setup = Setup::one_output, bool log_protocol = false);
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }  // why it did not start
    XServer& x() { return x_; }
    const std::string& runtime_dir() const { return runtime_dir_; }
    const std::string& socket() const { return socket_; }  // for WAYLAND_DISPLAY

    // A client on this compositor alone (SDL told to use its wayland video
    // driver; the native window chooses a compositor that answers by itself):
    // no DISPLAY, so nothing can fall back to X11. Leak checks are off (see weston.cpp).
    EnvChanges client_environment() const;

    // The output as weston-screenshooter saves it; an empty picture, with
    // `why` set, when it could not be taken.
    Screenshot screenshot(std::string& why);

    // Presses and releases a key on weston's own X window, which passes it
    // to the Wayland client that has the keyboard focus.
    bool key(const std::string& keysym_name);
    // The press and the release alone, for a key held down in between.
    bool key_down(const std::string& keysym_name);
    bool key_up(const std::string& keysym_name);

    // Swaps Escape and Caps Lock in the layout while weston runs, as
    // setxkbmap does on the X server it shows on (the layout's names on the
    // root window): weston's X11 backend compiles its keymap again from them
    // and sends it to its clients. Keys still go by the X server's unchanged
    // layout, as under one_output_escape_on_caps_lock.
    bool swap_escape_and_caps_lock();

    // The compositor's process (weston itself, not the Xvfb it shows on), for
    // SIGSTOP and SIGCONT: a compositor that stops answering for a while. -1 once killed.
    int compositor_pid() const { return weston_ != nullptr ? weston_->pid() : -1; }

    // weston's major version (10 on Debian 12, 14 on Debian 13); 0 when `weston --version` does not say.
    static int major_version();

    // The libdecor plugin a client of this system loads to draw its own
    // decorations (Debian's libdecor-0-plugin-1-cairo installs one), as a
    // path; empty when libdecor's plugin folder holds none.
    static std::string libdecor_plugin();

    // With two outputs, closes the X window of the one at scale 1, as its
    // close button would: weston removes that output (its wl_output global),
    // and a window on it is then on no output: weston 10 still sends it frame
    // callbacks, weston 14 none. Screenshots and keys then go to the other
    // (at scale 2) alone.
    bool remove_output_at_scale_1();

    // Kills the compositor (SIGKILL), as a crash would: its clients' connections break.
    void kill_compositor();
    // Stops (SIGSTOP) and resumes (SIGCONT) it, as a compositor that stops answering for a while.
    void stop_compositor();
    void resume_compositor();

    // weston's log so far, one line a message, request or event; empty when
    // it was not asked for. A request reads, for example:
    //   [2026-01-01 10:00:00.000][proto] client 0x5580 rq wl_surface@22.attach(wl_buffer@31, 0, 0)
    std::string protocol_log() const;

private:
    bool xdotool(const char* action, const std::string& keysym_name);

    XServer x_;
    TemporaryFolder base_{"wayland"};  // everything of ours, removed at the end
    std::string runtime_dir_;          // XDG_RUNTIME_DIR, 0700
    std::string cursor_dir_;           // XCURSOR_PATH
    std::string log_;                  // weston's log file, when asked for
    std::string socket_ = "seeker-test-wayland";
    std::unique_ptr<Process> weston_;
    unsigned long window_ = 0;        // weston's X window, where keys go (X2's while there are two)
    unsigned long other_window_ = 0;  // X1's while there are two
    std::string error_;
};

}  // namespace seeker_test
