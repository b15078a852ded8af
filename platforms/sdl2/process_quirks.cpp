// Keeps the process quiet and alone: no SDL log lines, no driver chatter on stderr, no D-Bus daemon left behind.
#include "process_quirks.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

namespace sdl2_backend {
namespace {

void no_log(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

void silence_sdl_log() { SDL_LogSetOutputFunction(no_log, nullptr); }

// SDL_Init sets up D-Bus, and when no session bus is configured libdbus
// "autolaunches" one: it runs dbus-launch, which leaves a bus daemon behind
// after we exit (and where dbus-launch is missing, libdbus leaks the text of
// its failure). The window needs no session bus, so when libdbus would find
// none we tell it there is none; "disabled:" is an address it rejects at once,
// spawning nothing and connecting nowhere.
void no_session_bus_autolaunch()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        return;
    }
    // libdbus's own fallback before autolaunch: the user's bus socket.
    if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string bus = std::string(runtime_dir) + "/bus";
        struct stat st {};
        if (stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            return;
        }
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

QuietStderr::QuietStderr() : saved_(dup(STDERR_FILENO))
{
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, STDERR_FILENO);
        close(null_fd);
    }
}

QuietStderr::~QuietStderr()
{
    if (saved_ >= 0) {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
}

}  // namespace sdl2_backend
