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

void sleep_until(double t)
{
    timespec until{};
    until.tv_sec = static_cast<time_t>(t);
    until.tv_nsec = static_cast<long>((t - static_cast<double>(until.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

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
    XSync(display_, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
}

Grabber::~Grabber()
{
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
    XShmGetImage(display_, DefaultRootWindow(display_), image_, area_.x * scale_, area_.y * scale_, AllPlanes);
    const double t1 = now_s();
    s = Signature{};
    if (scale_ > 1) {
        // Each block's top-left pixel: the canvas pixel it shows.
        for (int y = 0; y < area_.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                image_->data + static_cast<std::ptrdiff_t>(y) * scale_ * image_->bytes_per_line);
            const int base = (area_.y + y) * kWidth + area_.x;
            for (int x = 0; x < area_.width; ++x) {
                const std::uint32_t v = row[x * scale_] & 0x00FFFFFFu;
                if (v != 0) {
                    s.add(base + x, v);
                }
            }
        }
        return (t0 + t1) / 2;
    }
    for (int y = 0; y < area_.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint64_t*>(image_->data + static_cast<std::ptrdiff_t>(y) *
                                                                                    image_->bytes_per_line);
        const int base = (area_.y + y) * kWidth + area_.x;
        for (int w = 0; w < area_.width / 2; ++w) {
            // Two 0x00RRGGBB pixels per word; the pad bytes are not colour.
            const std::uint64_t v = row[w] & 0x00FFFFFF00FFFFFFull;
            if (v == 0) {
                continue;
            }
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
    return (t0 + t1) / 2;
}

const char* display_name(DisplayKind kind) { return kind == DisplayKind::x11 ? "X11" : "Wayland"; }

Screen::Screen(const Area& area, DisplayKind kind, int scale)
{
    std::string x_name;
    if (kind == DisplayKind::x11) {
        server_ =
            std::make_unique<seeker_test::XServer>(std::max(1024, kWidth * scale), std::max(768, kHeight * scale));
        if (!server_->ok()) {
            error_ = "Xvfb did not start";
            return;
        }
        x_name = server_->name();
        if (scale > 1) {
            Display* d = XOpenDisplay(x_name.c_str());
            if (d == nullptr) {
                error_ = "the X server's resources could not be set";
                return;
            }
            const std::string resources = "Xft.dpi:\t" + std::to_string(96 * scale) + "\n";
            XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(resources.data()),
                            static_cast<int>(resources.size()));
            XCloseDisplay(d);  // flushes the change first; the server keeps it (-noreset)
        }
    } else {
        weston_ = std::make_unique<seeker_test::Weston>();
        if (!weston_->ok()) {
            error_ = weston_->error();
            return;
        }
        x_name = weston_->x().name();  // weston's output window sits at the top-left there
    }
    area_ = std::make_unique<Grabber>(x_name, area, scale);
    whole_ = std::make_unique<Grabber>(x_name, Area{}, scale);
    if (!area_->ok() || !whole_->ok()) {
        error_ = "MIT-SHM screen grabs are not available";
    }
}

seeker_test::EnvChanges Screen::environment() const
{
    return server_ != nullptr ? server_->environment() : weston_->client_environment();
}

}  // namespace bench
