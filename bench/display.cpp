// Benchmark, the display: the private Xvfb (or weston in one) of a run and its MIT-SHM screen grabs.
#include "display.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace bench {

double now_s()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Splits the time, 12.25 into 12 s and 250000000 ns. The deadline is absolute, so a sleep cut
// short by a signal resumes with the same value and does not grow.
void sleep_until(double t)
{
    timespec until{};
    until.tv_sec = static_cast<time_t>(t);
    until.tv_nsec = static_cast<long>((t - static_cast<double>(until.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Each early return leaves attached_ false for ok() to report, and the destructor releases what
// was obtained by then. grab() may be called only when ok() is true.
Grabber::Grabber(const std::string& display_name, const Area& area, int scale) : area_(area), scale_(scale)
{
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr || XShmQueryExtension(display_) == 0) {
        return;
    }
    const int screen = DefaultScreen(display_);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                             static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, nullptr, &shm_,
                             static_cast<unsigned>(area.width * scale), static_cast<unsigned>(area.height * scale));
    // The signing loops read rows as 32-bit pixels, so other layouts are refused.
    if (image_ == nullptr || image_->bits_per_pixel != 32) {
        return;
    }
    shm_.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(image_->height),
               IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
        return;
    }
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    attached_ = XShmAttach(display_, &shm_) != 0;
    // Waits until the server has handled the attach, so it holds the segment before the next line
    // marks it for removal.
    XSync(display_, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
}

Grabber::~Grabber()
{
    // The server detaches while the connection is still open; a half-built grabber skips what it
    // lacks.
    if (attached_) {
        XShmDetach(display_, &shm_);
    }
    if (image_ != nullptr) {
        XDestroyImage(image_);  // does not free shared memory it did not allocate
    }
    if (shm_.shmaddr != nullptr) {
        shmdt(shm_.shmaddr);
    }
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

double Grabber::grab(Signature& s)
{
    const double t0 = now_s();
    // Returns once the server has answered, so t0 and t1 bracket this request alone: 2.000 and
    // 2.004 give 2.002. Signing is not timed.
    XShmGetImage(display_, DefaultRootWindow(display_), image_, area_.x * scale_, area_.y * scale_, AllPlanes);
    const double t1 = now_s();
    s = Signature{};
    for (int y = 0; y < area_.height; ++y) {
        // At scale 2, canvas row 3 starts at image row 6.
        const char* row = image_->data + static_cast<std::ptrdiff_t>(y) * scale_ * image_->bytes_per_line;
        // Positions count from the window's corner, not the area's, as sign() in frames.cpp counts
        // them, so that equal pictures can match.
        const int base = (area_.y + y) * kWidth + area_.x;
        scale_ > 1 ? sign_blocks(row, base, s) : sign_pairs(row, base, s);
    }
    return (t0 + t1) / 2;
}

// Each block's top-left pixel: the canvas pixel it shows.
void Grabber::sign_blocks(const char* row, int base, Signature& s) const
{
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(row);
    for (int x = 0; x < area_.width; ++x) {
        const std::uint32_t v = pixels[x * scale_] & 0x00FFFFFFu;
        if (v != 0) {
            s.add(base + x, v);
        }
    }
}

// Two 0x00RRGGBB pixels a word, most of them black; the pad bytes are not colour.
void Grabber::sign_pairs(const char* row, int base, Signature& s) const
{
    const auto* words = reinterpret_cast<const std::uint64_t*>(row);
    // The width has to be even, or the last column is not read; area_of() in frames.cpp rounds its
    // edges to even numbers.
    for (int w = 0; w < area_.width / 2; ++w) {
        const std::uint64_t v = words[w] & 0x00FFFFFF00FFFFFFull;
        if (v == 0) {
            continue;
        }
        // On a little-endian machine the low half is the left pixel: word 5 holds position base +
        // 10 in lo and base + 11 in hi.
        const auto lo = static_cast<std::uint32_t>(v);
        const auto hi = static_cast<std::uint32_t>(v >> 32);
        if (lo != 0) {
            s.add(base + 2 * w, lo);
        }
        if (hi != 0) {
            s.add(base + 2 * w + 1, hi);
        }
    }
}

const char* display_name(DisplayKind kind) { return kind == DisplayKind::x11 ? "X11" : "Wayland"; }

namespace {

// Xft.dpi at `scale` in the server's resources, as `xrdb -merge` leaves them; false when it could not be set.
bool set_dpi(const std::string& x_name, int scale)
{
    Display* d = XOpenDisplay(x_name.c_str());
    if (d == nullptr) {
        return false;
    }
    const std::string resources = "Xft.dpi:\t" + std::to_string(96 * scale) + "\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XCloseDisplay(d);  // flushes the change first; the server keeps it (-noreset)
    return true;
}

}  // namespace

Screen::Screen(const Area& area, DisplayKind kind, int scale)
{
    if (kind == DisplayKind::x11) {
        // A 640 by 480 window at scale 2 gets a screen of 1280 by 960; at scale 1 the minimum,
        // 1024 by 768, holds.
        x_ = std::make_unique<Xvfb>(std::max(1024, kWidth * scale), std::max(768, kHeight * scale));
        error_ = x_->error();
        x_name_ = x_->name();
        if (error_.empty() && scale > 1 && !set_dpi(x_name_, scale)) {
            error_ = "the X server's resources could not be set";
        }
    } else {
        weston_ = std::make_unique<Weston>();
        error_ = weston_->error();
        x_name_ = weston_->x().name();  // weston's output window sits at the top-left there
    }
    // No grabbers exist after an error here, so area() and whole() may be used only once error()
    // is found empty.
    if (!error_.empty()) {
        return;
    }
    area_ = std::make_unique<Grabber>(x_name_, area, scale);
    whole_ = std::make_unique<Grabber>(x_name_, Area{}, scale);
    if (!area_->ok() || !whole_->ok()) {
        error_ = "MIT-SHM screen grabs are not available";
    }
}

seeker_test::EnvChanges Screen::environment() const
{
    if (weston_ != nullptr) {
        return weston_->client_environment();
    }
    // The entries without a value are variables that could steer a client elsewhere: the first two
    // name a Wayland compositor, the last forces SDL's video backend.
    return {{"DISPLAY", x_name_},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"WAYLAND_SOCKET", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt}};
}

}  // namespace bench
