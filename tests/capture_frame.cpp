// Captures the README's picture: a real frame of the real seeker window on a private Xvfb, checked against the raster core.
//
// Usage: capture_frame OUTPUT.png
// The picture is taken while the seeker closes in on its first target, so the
// circle, its heading line and the target pixel are all in view. The grab must
// equal, pixel for pixel, a frame the raster core draws, or nothing is written.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "frame_match.h"
#include "png_write.h"
#include "process.h"
#include "seeker_command.h"
#include "trace.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using namespace seeker_test;

// Frames in which the target pixel (160, 116) sits just outside the seeker's
// circle, a few frames before the seeker reaches it in frame 141.
constexpr long kFirst = 126;
constexpr long kLast = 134;
constexpr int kAttempts = 5;

enum class Outcome { written, missed, failed };

// One run of the program: waits until it shows a frame in [kFirst, kLast] and writes it.
Outcome capture(const Trace& trace, const std::string& path)
{
    XServer x;
    if (!x.ok()) {
        std::fprintf(stderr, "capture_frame: Xvfb could not be started\n");
        return Outcome::failed;
    }
    Process seeker(seeker_command(), x.environment());
    const unsigned long window = x.wait_for_window("Seeker", 30s);
    if (window == 0) {
        std::fprintf(stderr, "capture_frame: no window titled \"Seeker\" appeared\n");
        return Outcome::failed;
    }
    // Frames come a little over 20 ms apart; start looking somewhat before kFirst.
    std::this_thread::sleep_for(2s);
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
        const Screenshot shot = x.grab(0, 0, raster::kScreenWidth, raster::kScreenHeight);
        const FrameMatch m = match_frame(trace, shot);
        if (m.frame < 0) {
            std::fprintf(stderr,
                         "capture_frame: the window shows no frame the raster core draws "
                         "(nearest: frame %zu, %ld pixels differ)\n",
                         m.nearest, m.nearest_diff);
            return Outcome::failed;
        }
        if (m.frame > kLast) {
            std::fprintf(stderr, "capture_frame: missed the wanted frames (saw frame %ld); trying again\n", m.frame);
            return Outcome::missed;
        }
        if (m.frame >= kFirst) {
            if (!write_png(path, shot.width, shot.height, shot.rgb)) {
                std::fprintf(stderr, "capture_frame: cannot write %s\n", path.c_str());
                return Outcome::failed;
            }
            std::printf("capture_frame: wrote frame %ld of the real window to %s\n", m.frame, path.c_str());
            x.focus(window);
            x.tap("Escape");
            seeker.wait(30s);
            return Outcome::written;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::fprintf(stderr, "capture_frame: the program never reached frame %ld\n", kFirst);
    return Outcome::failed;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: capture_frame OUTPUT.png\n");
        return 2;
    }
    const Trace trace = record(static_cast<int>(kLast) + 200);
    if (trace.exit_status != 0 || trace.frames.size() != static_cast<std::size_t>(kLast) + 200) {
        std::fprintf(stderr, "capture_frame: the recorded run failed\n");
        return 1;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Outcome o = capture(trace, argv[1]);
        if (o != Outcome::missed) {
            return o == Outcome::written ? 0 : 1;
        }
    }
    std::fprintf(stderr, "capture_frame: gave up after %d attempts\n", kAttempts);
    return 1;
}
