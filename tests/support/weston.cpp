// Test support: weston on a private Xvfb, screenshots through weston-screenshooter, keys through xdotool.
#include "weston.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "listening.h"
#include "png_read.h"

// After the standard headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace seeker_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStart = std::chrono::seconds(30);  // only catches a compositor that never comes up

void put32(std::vector<char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

// An Xcursor file holding one fully transparent 1x1 image.
bool write_blank_cursor(const std::string& path)
{
    constexpr std::uint32_t kImageType = 0xfffd0002;
    constexpr std::uint32_t kNominalSize = 24;
    std::vector<char> file;
    put32(file, 0x72756358);  // "Xcur"
    put32(file, 16);          // header size
    put32(file, 0x10000);     // version
    put32(file, 1);           // one table entry
    put32(file, kImageType);
    put32(file, kNominalSize);
    put32(file, 16 + 12);  // the image chunk follows the table
    for (const std::uint32_t v : {36u, kImageType, kNominalSize, 1u, 1u, 1u, 0u, 0u, 0u, 0u}) {
        put32(file, v);  // chunk header, width 1, height 1, hotspot (0,0), no delay; one transparent pixel
    }
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

// weston's output windows, found by their class (weston sets no WM_NAME,
// only _NET_WM_NAME), with their widths; empty when fewer than `count` are
// shown within `timeout`.
std::vector<std::pair<unsigned long, int>> find_output_windows(const std::string& display_name, std::size_t count,
                                                               std::chrono::milliseconds timeout)
{
    Display* d = XOpenDisplay(display_name.c_str());
    if (d == nullptr) {
        return {};
    }
    std::vector<std::pair<unsigned long, int>> found;
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (found.size() < count && std::chrono::steady_clock::now() < give_up) {
        found.clear();
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) != 0) {
            for (unsigned int i = 0; i < n; ++i) {
                XClassHint hint{};
                XWindowAttributes a{};
                if (XGetClassHint(d, children[i], &hint) != 0) {
                    if (hint.res_class != nullptr && std::string(hint.res_class) == "Weston Compositor" &&
                        XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable) {
                        found.emplace_back(children[i], a.width);
                    }
                    XFree(hint.res_name);
                    XFree(hint.res_class);
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        if (found.size() < count) {
            std::this_thread::sleep_for(10ms);
        }
    }
    XCloseDisplay(d);
    if (found.size() < count) {
        found.clear();
    }
    return found;
}

// The xkb option that swaps Escape and Caps Lock.
constexpr char kSwappedOption[] = "caps:swapescape";

// The X server's layout names (_XKB_RULES_NAMES on the root window: rules,
// model, layout, variant and options, each ended by a NUL), as setxkbmap
// records them, with `options`. The server's own key mapping is left as it is.
bool set_layout_names(const std::string& display_name, const std::string& options)
{
    Display* d = XOpenDisplay(display_name.c_str());
    if (d == nullptr) {
        return false;
    }
    std::string names;
    for (const std::string& part :
         {std::string("evdev"), std::string("pc105"), std::string("us"), std::string(), options}) {
        names += part;
        names.push_back('\0');
    }
    const Atom property = XInternAtom(d, "_XKB_RULES_NAMES", False);
    XChangeProperty(d, DefaultRootWindow(d), property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(names.data()), static_cast<int>(names.size()));
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

}  // namespace

Weston::Weston(Setup setup, bool log_protocol)
{
    if (!x_.ok()) {
        error_ = "Xvfb could not be started";
        return;
    }
    if (!base_.ok()) {
        error_ = "no temporary folder";
        return;
    }
    runtime_dir_ = base_.path() + "/runtime";
    cursor_dir_ = base_.path() + "/cursors";
    std::error_code ec;
    fs::create_directories(cursor_dir_ + "/blank/cursors", ec);
    if (mkdir(runtime_dir_.c_str(), 0700) != 0 || ec) {
        error_ = "could not make the runtime folder";
        return;
    }
    for (const char* name : {"left_ptr", "default"}) {
        if (!write_blank_cursor(cursor_dir_ + "/blank/cursors/" + name)) {
            error_ = "could not write the blank cursor";
            return;
        }
    }
    const char* shell = setup == Setup::desktop_shell ? "--shell=desktop-shell.so" : "--shell=kiosk-shell.so";
    std::vector<std::string> args{shell, "--socket=" + socket_, "--debug"};
    if (setup == Setup::headless) {
        args.push_back("--backend=headless-backend.so");
    } else {
        for (const char* arg : {"--backend=x11-backend.so", "--use-pixman", "--width=640", "--height=480"}) {
            args.push_back(arg);
        }
        if (setup == Setup::no_output) {
            args.push_back("--output-count=0");
        }
        if (setup == Setup::one_output_at_scale_2) {
            args.push_back("--scale=2");
        }
        if (setup == Setup::two_outputs_at_scales_2_and_1) {
            // The X11 backend names its outputs X1, X2, ...; a section per name sets each one's scale.
            const std::string config = base_.path() + "/weston.ini";
            std::ofstream out(config);
            // The kiosk shell shows the app "seeker" on X2, wherever the pointer is.
            out << "[output]\nname=X1\nmode=640x480\nscale=2\n\n"
                   "[output]\nname=X2\nmode=640x480\nscale=1\napp-ids=seeker\n";
            if (!out) {
                error_ = "could not write weston.ini";
                return;
            }
            args.insert(args.begin(), "--config=" + config);
            args.push_back("--output-count=2");
        }
        if (setup == Setup::one_output_escape_on_caps_lock) {
            // Every backend but the X11 one takes the layout from weston.ini;
            // the X11 one compiles its keymap from the X server's layout names
            // (what setxkbmap records on the root window), so both say it.
            const std::string config = base_.path() + "/weston.ini";
            std::ofstream out(config);
            out << "[keyboard]\nkeymap_options=" << kSwappedOption << "\n";
            if (!out || !set_layout_names(x_.name(), kSwappedOption)) {
                error_ = "could not give the keyboard the layout with Escape and Caps Lock swapped";
                return;
            }
            args.insert(args.begin(), "--config=" + config);
        }
    }
    if (log_protocol) {
        log_ = base_.path() + "/weston.log";
        args.push_back("--log=" + log_);
        args.push_back("--logger-scopes=log,proto");
    }
    weston_ = std::make_unique<Process>(SEEKER_WESTON, args,
                                        EnvChanges{{"DISPLAY", x_.name()},
                                                   {"XDG_RUNTIME_DIR", runtime_dir_},
                                                   {"WAYLAND_DISPLAY", std::nullopt},
                                                   {"WAYLAND_SOCKET", std::nullopt}});
    const auto give_up = std::chrono::steady_clock::now() + kStart;
    // Its socket file appears before it listens: ready once a connection is taken.
    while (!listening(runtime_dir_ + "/" + socket_)) {
        if (!weston_->running()) {
            error_ = "weston ended at start: " + weston_->wait(kStart).err;
            return;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            error_ = "weston never opened its socket";
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (setup == Setup::no_output || setup == Setup::headless) {
        return;  // no output window to find
    }
    const std::size_t count = setup == Setup::two_outputs_at_scales_2_and_1 ? 2 : 1;
    const auto windows = find_output_windows(x_.name(), count, kStart);
    if (windows.empty()) {
        error_ = "weston showed no X window for each output";
        return;
    }
    for (const auto& [window, width] : windows) {
        (count == 2 && width > 640 ? other_window_ : window_) = window;
    }
}

Weston::~Weston()
{
    weston_.reset();  // SIGKILL: nothing of it is judged; its folders go after it
}

EnvChanges Weston::client_environment() const
{
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", socket_},
            {"WAYLAND_SOCKET", std::nullopt},
            {"XDG_RUNTIME_DIR", runtime_dir_},
            {"SDL_VIDEODRIVER", "wayland"},
            {"XCURSOR_PATH", cursor_dir_},
            {"XCURSOR_THEME", "blank"},
            // In the asan build: what the Wayland stack (SDL's wayland driver,
            // libdecor, Mesa) still holds at exit is theirs, and LeakSanitizer
            // cannot tell it from ours. Our own leaks are looked for under
            // memcheck on X11; every other AddressSanitizer check stays on.
            {"ASAN_OPTIONS", "detect_leaks=0"}};
}

Screenshot Weston::screenshot(std::string& why)
{
    // weston-screenshooter writes into its current folder: a fresh one per shot.
    const std::string folder = base_.path() + "/shot";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directory(folder, ec);
    const ProcessResult r = run(SEEKER_ENV, {"-C", folder, SEEKER_WESTON_SCREENSHOOTER},
                                {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", runtime_dir_}}, kStart);
    if (!r.exited || r.exit_status != 0) {
        why = "weston-screenshooter failed: " + r.err;
        return {};
    }
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".png") {
            if (std::optional<Screenshot> shot = read_png(entry.path().string(), why)) {
                return *shot;
            }
            return {};
        }
    }
    why = "weston-screenshooter saved no PNG";
    return {};
}

bool Weston::key(const std::string& keysym_name) { return xdotool("key", keysym_name); }

bool Weston::key_down(const std::string& keysym_name) { return xdotool("keydown", keysym_name); }

bool Weston::key_up(const std::string& keysym_name) { return xdotool("keyup", keysym_name); }

bool Weston::swap_escape_and_caps_lock() { return set_layout_names(x_.name(), kSwappedOption); }

bool Weston::xdotool(const char* action, const std::string& keysym_name)
{
    const ProcessResult r = run(SEEKER_XDOTOOL, {action, "--window", std::to_string(window_), keysym_name},
                                {{"DISPLAY", x_.name()}}, kStart);
    return r.exited && r.exit_status == 0;
}

std::string Weston::protocol_log() const
{
    if (log_.empty()) {
        return "";
    }
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Weston::major_version()
{
    static const int major = [] {
        const ProcessResult r = run(SEEKER_WESTON, {"--version"}, {}, kStart);
        const std::string out = r.out + r.err;  // "weston 10.0.1"
        const std::size_t at = out.find("weston ");
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 7);
    }();
    return major;
}

std::string Weston::libdecor_plugin()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(SEEKER_LIBDECOR_PLUGIN_DIR, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("libdecor-", 0) == 0 && entry.path().extension() == ".so") {
            return entry.path().string();
        }
    }
    return "";
}

bool Weston::remove_output_at_scale_1()
{
    if (other_window_ == 0) {
        return false;
    }
    // What a window manager's close button sends: weston then removes that output.
    x_.request_close(window_);
    window_ = other_window_;  // keys go to the output that stays
    other_window_ = 0;
    return true;
}

void Weston::stop_compositor() { weston_->signal(SIGSTOP); }

void Weston::resume_compositor() { weston_->signal(SIGCONT); }

void Weston::kill_compositor()
{
    weston_.reset();  // SIGKILL, then reaped: the socket closes with the process
}

}  // namespace seeker_test
