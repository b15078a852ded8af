// Benchmark, the servers of a run: Xvfb by its -displayfd, weston by its socket and output window, waypipe's client by its socket.
#include "servers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace bench {
namespace {

namespace fs = std::filesystem;
using seeker_test::Process;

constexpr auto kStart = std::chrono::seconds(30);  // only catches a server that never comes up

// Waits until `path` exists while `p` runs; why not, or empty.
std::string wait_for_path(const std::string& path, Process& p, const char* what)
{
    const auto give_up = std::chrono::steady_clock::now() + kStart;
    while (!fs::exists(path)) {
        // Checked on every pass, so a server that dies at start is reported within about 5 ms,
        // with what it wrote to stderr, instead of after the full 30 s.
        if (!p.running()) {
            return std::string(what) + " ended at start: " + p.wait(kStart).err;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            return std::string(what) + " never opened its socket";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
}

// An Xcursor file holding one fully transparent 1x1 image.
bool write_blank_cursor(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t image_type = 0xfffd0002;
    // The header ("Xcur", its size, the version, one table entry), the entry (type, nominal size 24, where the image
    // is), then the image's chunk: its header, 1x1, hotspot (0,0), no delay, and one transparent pixel.
    for (const std::uint32_t v :
         {0x72756358u, 16u, 0x10000u, 1u, image_type, 24u, 28u, 36u, image_type, 24u, 1u, 1u, 1u, 0u, 0u, 0u, 0u}) {
        // Splitting by shifts puts the low byte first whatever the host's byte order: 0x72756358
        // goes out as 58 63 75 72, which reads "Xcur". The image offset of 28 in the table entry
        // is the 16-byte header plus that 12-byte entry, so adding an entry would move it.
        const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 24)};
        out.write(bytes, 4);
    }
    return static_cast<bool>(out);
}

// Whether weston's output window (class "Weston Compositor") is mapped on `display`.
bool output_shown(Display* d)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    bool shown = false;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) == 0) {
        return false;
    }
    for (unsigned i = 0; i < n && !shown; ++i) {
        XClassHint hint{};
        XWindowAttributes a{};
        if (XGetClassHint(d, children[i], &hint) != 0) {
            // Being created is not enough: IsViewable holds only once the window and its ancestors
            // are mapped. The class is compared first, so attributes are asked for only on a
            // window that matches.
            shown = hint.res_class != nullptr && std::string(hint.res_class) == "Weston Compositor" &&
                    XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable;
            // Xlib allocates both strings for the caller, so they are released for each window
            // looked at, matching or not.
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    XFree(children);
    return shown;
}

// Polls the X server through a connection of its own, every 5 ms, until the output window is
// viewable or 30 s have gone. A display that cannot be opened gives false at once, as the loop
// never starts.
bool wait_for_output(const std::string& display_name)
{
    Display* d = XOpenDisplay(display_name.c_str());
    const auto give_up = std::chrono::steady_clock::now() + kStart;
    bool shown = false;
    while (d != nullptr && !(shown = output_shown(d)) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (d != nullptr) {
        XCloseDisplay(d);
    }
    return shown;
}

}  // namespace

// Failure is left in error_ rather than thrown, so callers must look at error() before using
// name(). The constructor blocks until the display number has arrived, which is what makes the
// name usable on return.
Xvfb::Xvfb(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "no pipe for Xvfb's display number";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The pipe's end is inherited (no O_CLOEXEC), and closed here once Xvfb has it.
    process_ = std::make_unique<Process>(
        SEEKER_BENCH_XVFB, std::vector<std::string>{"-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                                    "-nolisten", "tcp", "-noreset"});
    // This process must drop its own copy of the write end: while it stayed open, read() below
    // would see no end-of-file if Xvfb died, and the wait would last until the poll timeout.
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    // Takes the number one byte at a time up to the newline, so "99\n" becomes "99" here and ":99"
    // below. End-of-file, an error or 20 s without data also ends the loop.
    for (char c = 0; poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n';) {
        name_ += c;
    }
    close(fds[0]);
    if (name_.empty()) {
        error_ = "Xvfb did not start";
    } else {
        name_ = ":" + name_;
    }
}

// Builds up in dependency order: the Xvfb, the run's folder with its cursors, weston itself, then
// the two waits. The first step to fail sets error_ and the later ones are skipped.
Weston::Weston() : x_(1024, 768)
{
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char base[] = "/tmp/seeker-bench-XXXXXX";
    // The Xvfb's error is tested first, so no folder is made when there is no display; base_ then
    // stays empty and the destructor has nothing to remove.
    if (!x_.error().empty() || mkdtemp(base) == nullptr) {
        error_ = x_.error().empty() ? "no temporary folder" : x_.error();
        return;
    }
    base_ = base;
    std::error_code ec;
    fs::create_directories(base_ + "/cursors/blank/cursors", ec);
    // The same blank image is stored under two names, since a client may ask for the pointer as
    // either left_ptr or default.
    if (mkdir((base_ + "/runtime").c_str(), 0700) != 0 || ec ||
        !write_blank_cursor(base_ + "/cursors/blank/cursors/left_ptr") ||
        !write_blank_cursor(base_ + "/cursors/blank/cursors/default")) {
        error_ = "could not make the runtime folder and the blank cursor";
        return;
    }
    // DISPLAY points at the private Xvfb, and the inherited Wayland variables are cleared so that
    // weston has no outer compositor to refer to.
    process_ = std::make_unique<Process>(
        SEEKER_BENCH_WESTON,
        std::vector<std::string>{"--shell=kiosk-shell.so", "--socket=bench-wayland", "--backend=x11-backend.so",
                                 "--use-pixman", "--width=640", "--height=480"},
        seeker_test::EnvChanges{{"DISPLAY", x_.name()},
                                {"XDG_RUNTIME_DIR", base_ + "/runtime"},
                                {"WAYLAND_DISPLAY", std::nullopt},
                                {"WAYLAND_SOCKET", std::nullopt}});
    // The socket comes first because that wait also notices weston ending early. It does not prove
    // that anything is on screen, so the output window is waited for separately.
    error_ = wait_for_path(base_ + "/runtime/bench-wayland", *process_, "weston");
    if (error_.empty() && !wait_for_output(x_.name())) {
        error_ = "weston showed no output window";
    }
}

// weston has to be gone before its folder is deleted, or it could still be using the socket and
// files there. The Xvfb, declared first, is destroyed last, after weston.
Weston::~Weston()
{
    process_.reset();  // SIGKILL
    if (!base_.empty()) {
        std::error_code ec;
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor.
        fs::remove_all(base_, ec);
    }
}

seeker_test::EnvChanges Weston::client_environment() const
{
    // WAYLAND_DISPLAY is a bare socket name, which clients look up inside XDG_RUNTIME_DIR, so the
    // two must change together. WAYLAND_SOCKET is cleared because libwayland would prefer it to
    // the name.
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", "bench-wayland"},
            {"WAYLAND_SOCKET", std::nullopt},
            {"XDG_RUNTIME_DIR", base_ + "/runtime"},
            {"XCURSOR_PATH", base_ + "/cursors"},
            {"XCURSOR_THEME", "blank"}};
}

// The socket lives in weston's folder and is removed along with it, so the Weston object should
// outlive this one and must have started without error.
Waypipe::Waypipe(const Weston& weston) : socket_(weston.base() + "/waypipe.sock")
{
    if (std::string(SEEKER_BENCH_WAYPIPE).empty()) {
        error_ = "waypipe is not installed";
        return;
    }
    process_ = std::make_unique<Process>(SEEKER_BENCH_WAYPIPE, std::vector<std::string>{"--socket", socket_, "client"},
                                         weston.client_environment());
    error_ = wait_for_path(socket_, *process_, "waypipe client");
}

seeker_test::Command Waypipe::command(const std::string& program) const
{
    // Uses the socket the client listens on, so it is of use only while error() is empty. The "--"
    // ends waypipe's own options, leaving the rest as the program to run.
    return {SEEKER_BENCH_WAYPIPE, "--socket", socket_, "server", "--", program};
}

}  // namespace bench
