// Process-wide settings that keep SDL and the libraries it loads from speaking or spawning on the program's behalf.
#pragma once

namespace sdl2_backend {

// Sends SDL's own log messages nowhere: failures reach the user through our one-line message instead.
void silence_sdl_log();

// When libdbus would find no session bus, tells it there is none, so that it never autolaunches one.
void no_session_bus_autolaunch();

// While alive, stderr goes to /dev/null: what video drivers print while they
// probe (libwayland's complaints about XDG_RUNTIME_DIR, say) stays off the
// user's terminal; what went wrong comes back through SDL_GetError instead.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

}  // namespace sdl2_backend
