// Test support: a private sway (headless, no GPU) that closes windows and decorates them itself, asked through swaymsg.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "temporary_folder.h"
#include "xserver.h"

namespace seeker_test {

// A client's window as sway's tree shows it (`swaymsg -t get_tree`).
struct SwayWindow {
    std::string app_id;
    std::string name;    // the title
    std::string type;    // "con" when tiled, "floating_con" when floating
    std::string border;  // "normal", "pixel" or "none" when sway decorates it; "csd" when the client does
    int width = 0;       // the client's own area (window_rect), without sway's decorations
    int height = 0;
    int x = 0;  // that area's top-left in the layout (logical pixels: an output at scale 2 has half as many)
    int y = 0;
    bool visible = false;  // shown on an output: on its visible workspace, not on a hidden one
};

// What sway is started with besides the minimal configuration.
struct SwaySetup {
    // Configuration lines for the outputs (their modes, scales, positions)
    // and anything else; empty: one 1280x720 output at scale 1.
    std::string config;
    int outputs = 1;  // headless outputs, named HEADLESS-1, HEADLESS-2, ...
    // With it, protocol_log() holds every request and event of sway's
    // clients, as libwayland logs them (WAYLAND_DEBUG=server).
    bool log_protocol = false;
};

// Starts sway with its headless backend and the pixman renderer (no GPU, no
// input devices, no Xwayland) and a minimal configuration, listening on a
// socket in a fresh 0700 runtime folder of its own. Unlike weston 10, sway
// offers xdg-decoration and can send a window the close request
// (`swaymsg kill`). sway refuses to run as root, so under root it runs as
// nobody, and the runtime folder is that user's.
class Sway {
public:
    explicit Sway(const SwaySetup& setup = {});
    ~Sway();
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }  // why it did not start

    // A client on this compositor alone: no DISPLAY, so nothing can fall back
    // to X11. Leak checks are off, as under weston (see weston.cpp).
    EnvChanges client_environment() const;

    // Runs swaymsg with `args` on this compositor; its standard output, or
    // nullopt (with `why` set) when it failed.
    std::optional<std::string> swaymsg(const std::vector<std::string>& args, std::string& why) const;

    // The window of `client` (found by its process id) in sway's tree, once it
    // is there and laid out: sway puts a window in its tree when the client has
    // committed its first buffer, so the first frame has been shown. nullopt (with `why`
    // set) when none is mapped within `timeout`, or when `client` ends first.
    std::optional<SwayWindow> wait_for_window(Process& client, std::chrono::milliseconds timeout,
                                              std::string& why) const;
    // The window of `client` as sway's tree shows it now; nullopt (with
    // `why` set) when it is not there.
    std::optional<SwayWindow> window(Process& client, std::string& why) const;

    // The interfaces of the globals sway offers its clients (its registry);
    // empty, with `why` set, when it could not be asked.
    std::set<std::string> globals(std::string& why) const;

    // sway's protocol log so far: libwayland's lines, each stamped by sway's
    // clock, an event sent as " -> interface@id.event(...)", a request
    // received without the arrow; empty when it was not asked for.
    std::string protocol_log() const;

    // An output as grim takes it (wlr-screencopy), in its device pixels; an
    // empty picture, with `why` set, when it could not be taken.
    Screenshot screenshot(const std::string& output, std::string& why) const;

private:
    TemporaryFolder base_{"sway"};  // everything of ours, removed at the end
    std::string runtime_dir_;       // XDG_RUNTIME_DIR, 0700, owned by the user sway runs as
    std::string socket_;            // the Wayland socket's name in it, for WAYLAND_DISPLAY
    std::string ipc_socket_;        // sway's IPC socket, for SWAYSOCK
    std::unique_ptr<Process> sway_;
    bool log_protocol_ = false;
    bool borders_ = true;  // the configuration gives floating windows a border of sway's
    std::string error_;
};

}  // namespace seeker_test
