// Test support: openbox on a private X server, with the system's configuration, and EWMH requests, pointer and keys sent to it.
#include "openbox.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace seeker_test {
namespace {

using namespace std::chrono_literals;

// The configuration a user who never changed it has: the first openbox/rc.xml
// of the system's configuration folders (XDG_CONFIG_DIRS, /etc/xdg unless set).
std::string stock_configuration()
{
    const char* given = std::getenv("XDG_CONFIG_DIRS");
    std::istringstream folders(given != nullptr && *given != '\0' ? given : "/etc/xdg");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string path = folder + "/openbox/rc.xml";
        if (!folder.empty() && std::filesystem::is_regular_file(path)) {
            return path;
        }
    }
    return "";
}

}  // namespace

Openbox::Openbox(const XServer& x, const std::string& rules)
{
    const std::string stock = stock_configuration();
    if (stock.empty()) {
        failure_ = "openbox's own configuration (openbox/rc.xml in XDG_CONFIG_DIRS, or /etc/xdg) is not there";
        return;
    }
    if (!dir_.ok()) {
        failure_ = "no folder for openbox's home could be made";
        return;
    }
    std::string configuration = read_file(stock);
    const std::string section = "<applications>";
    const std::size_t at = configuration.find(section);
    if (!rules.empty()) {
        if (at == std::string::npos) {
            failure_ = stock + " has no <applications> section for the rules";
            return;
        }
        configuration.insert(at + section.size(), "\n" + rules + "\n");
    }
    const std::string path = dir_.path() + "/rc.xml";
    std::ofstream(path) << configuration;

    EnvChanges changes = x.environment();
    changes["HOME"] = dir_.path();
    changes["XDG_CONFIG_HOME"] = dir_.path() + "/config";
    changes["XDG_CACHE_HOME"] = dir_.path() + "/cache";
    changes["XDG_DATA_HOME"] = dir_.path() + "/data";
    changes["SESSION_MANAGER"] = std::nullopt;
    openbox_ = std::make_unique<Process>(SEEKER_OPENBOX, std::vector<std::string>{"--config-file", path}, changes);

    d_ = XOpenDisplay(x.name().c_str());
    if (d_ == nullptr) {
        failure_ = "the X server at " + x.name() + " could not be reached";
        return;
    }
    // Up once it has announced itself on the root window, as the EWMH asks of a manager.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (cardinals(DefaultRootWindow(d_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()) {
        if (!openbox_->running() || std::chrono::steady_clock::now() > give_up) {
            const ProcessResult r = openbox_->wait(1s);
            failure_ = "openbox did not start managing the screen: " + r.err;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    // It announces itself before its event loop runs, and a window mapped in
    // between is never managed: its MapRequest is lost, and it stays
    // unmapped. Up only once a window of ours has been managed (framed: its
    // _NET_FRAME_EXTENTS set), mapped again every 100 ms until it is.
    const Window probe = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    int tries = 0;
    while (cardinals(probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty()) {
        if (!openbox_->running() || std::chrono::steady_clock::now() > give_up) {
            const ProcessResult r = openbox_->wait(1s);
            failure_ = "openbox did not manage a window: " + r.err;
            return;
        }
        if (tries++ % 10 == 0) {
            XMapWindow(d_, probe);  // again: a request that came too early was lost
            XSync(d_, False);
        }
        std::this_thread::sleep_for(10ms);
    }
    XDestroyWindow(d_, probe);
    XSync(d_, False);
}

Openbox::~Openbox()
{
    if (d_ != nullptr) {
        XCloseDisplay(d_);
    }
    openbox_.reset();  // killed, and reaped
}

std::vector<long> Openbox::frame_extents(unsigned long window, std::chrono::milliseconds timeout)
{
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    std::vector<long> frame = cardinals(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    while (frame.size() != 4 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
        frame = cardinals(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    }
    return frame.size() == 4 ? frame : std::vector<long>{};
}

void Openbox::ask(unsigned long window, const char* message, const std::vector<long>& data)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = static_cast<Atom>(atom(message));
    e.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) {
        e.xclient.data.l[i] = data[i];
    }
    XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d_, False);
}

long Openbox::atom(const char* name) { return static_cast<long>(XInternAtom(d_, name, False)); }

// Each step as a user's hand makes it: the manager handles one before the next comes.
void Openbox::move_to(int x, int y)
{
    XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, CurrentTime);
    XSync(d_, False);
    std::this_thread::sleep_for(20ms);
}

void Openbox::button(unsigned int number, bool down)
{
    XTestFakeButtonEvent(d_, number, down ? True : False, CurrentTime);
    XSync(d_, False);
    std::this_thread::sleep_for(20ms);
}

void Openbox::key(const char* keysym_name, bool down)
{
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XStringToKeysym(keysym_name)), down ? True : False, CurrentTime);
    XSync(d_, False);
}

std::vector<long> Openbox::cardinals(unsigned long window, const char* name, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(d_, window, XInternAtom(d_, name, False), 0, 16, False, type, &actual, &format, &count,
                           &left, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* items = reinterpret_cast<const long*>(data);
            values.assign(items, items + count);
        }
        XFree(data);
    }
    return values;
}

}  // namespace seeker_test
