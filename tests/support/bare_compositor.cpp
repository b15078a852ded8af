// Test support: bare_compositor_server started in a fresh runtime folder, ready once its socket takes a connection.
#include "bare_compositor.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "listening.h"

namespace seeker_test {

namespace fs = std::filesystem;

BareCompositor::BareCompositor()
{
    if (!base_.ok()) {
        error_ = "no temporary folder";
        return;
    }
    runtime_dir_ = base_.path() + "/runtime";
    if (mkdir(runtime_dir_.c_str(), 0700) != 0) {
        error_ = "could not make the runtime folder";
        return;
    }
    server_ = std::make_unique<Process>(SEEKER_BARE_COMPOSITOR_SERVER, std::vector<std::string>{socket_},
                                        EnvChanges{{"XDG_RUNTIME_DIR", runtime_dir_}, {"WAYLAND_DEBUG", std::nullopt}});
    // The socket listens before the event loop runs: a client that connects
    // sooner waits in its backlog, so the server is ready once a connection is
    // taken (the socket file alone appears before the listen).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!listening(runtime_dir_ + "/" + socket_)) {
        if (!server_->running()) {
            error_ = "bare_compositor_server ended at start: " + server_->wait(std::chrono::seconds(1)).err;
            return;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            error_ = "bare_compositor_server never opened its socket";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

BareCompositor::~BareCompositor()
{
    server_.reset();  // SIGKILL; its folders go after it
}

EnvChanges BareCompositor::client_environment() const
{
    return {{"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", socket_},   {"WAYLAND_SOCKET", std::nullopt},
            {"XDG_RUNTIME_DIR", runtime_dir_}, {"SDL_VIDEODRIVER", "wayland"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
}

}  // namespace seeker_test
