// Test support: a private Wayland compositor without xdg-shell (bare_compositor_server), in a runtime folder of its own.
#pragma once

#include <memory>
#include <string>

#include "process.h"
#include "temporary_folder.h"

namespace seeker_test {

// Starts bare_compositor_server on a socket in a fresh 0700 runtime folder:
// wl_compositor, wl_shm, wl_seat (a keyboard) and wl_output (640x480 at
// scale 1), and no xdg_wm_base, so no desktop window can be made on it.
class BareCompositor {
public:
    BareCompositor();
    ~BareCompositor();
    BareCompositor(const BareCompositor&) = delete;
    BareCompositor& operator=(const BareCompositor&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }    // why it did not start
    const std::string& socket() const { return socket_; }  // for WAYLAND_DISPLAY

    // A client on this compositor alone, as Weston::client_environment gives one.
    EnvChanges client_environment() const;

private:
    TemporaryFolder base_{"bare"};  // everything of ours, removed at the end
    std::string runtime_dir_;
    std::string socket_ = "seeker-test-bare";
    std::unique_ptr<Process> server_;
    std::string error_;
};

}  // namespace seeker_test
