// The real seeker under sway at a refresh slower than its frames: a frame that waits for the compositor goes out when asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "expect_exit.h"
#include "process.h"
#include "seeker_command.h"
#include "sway.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;

constexpr bool kNative = std::string_view(SEEKER_WINDOW_BACKEND) == "native";

// The moment a line of libwayland's log was written, in microseconds, from
// its stamp: "[1234567.890]", milliseconds of a 32-bit microsecond clock
// (to 1.23), or "[06:50:11.294704]", the time of day (1.24 on); nullopt
// where there is none. Only differences mean anything, modulo `kWrap`.
constexpr std::int64_t kWrap32 = std::int64_t{1} << 32;
constexpr std::int64_t kWrapDay = std::int64_t{86400} * 1000000;

std::optional<std::int64_t> stamp_us(const std::string& line, std::int64_t& wrap)
{
    static const std::regex counter(R"(^\[\s*(\d+)\.(\d{3})\])");
    static const std::regex clock(R"(^\[(\d\d):(\d\d):(\d\d)\.(\d{6})\])");
    std::smatch m;
    if (std::regex_search(line, m, clock)) {
        wrap = kWrapDay;
        return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000000 + std::stoll(m[4]);
    }
    if (std::regex_search(line, m, counter)) {
        wrap = kWrap32;
        return std::stoll(m[1]) * 1000 + std::stoll(m[2]);
    }
    return std::nullopt;
}

// On an output at 20 Hz the compositor asks for a frame (the done of a frame
// callback) every 50 ms, and the program draws one every 20 ms: each time it
// asks, a frame is waiting, and the program sends it then, not at the end of
// the 20 ms wait it is in, which would put every frame on screen a wait
// late. Judged from sway's own protocol log, on one clock: from each done
// sent to the buffer attached next. Sent at once, that is the time the
// program takes to wake and the compositor to read its request, well under
// a millisecond on a quiet machine. Sent at the end of its wait, it is g
// after a callback and then g + 10 or g - 10 ms after the next (the waits
// end 20 ms apart, the callbacks come 50 ms apart), so at least every
// other answer comes 10 ms or more late. Of some 40 callbacks over two
// seconds, at most a quarter may be answered later than 8 ms.
TEST(SeekerOnSwayAt20Hz, SendsTheWaitingFrameAsSoonAsTheCompositorAsksForOne)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL 2's window surface on Wayland is its OpenGL ES renderer, whose swaps SDL paces itself";
    }
    Sway sway(SwaySetup{"output HEADLESS-1 mode --custom 1280x720@20Hz\n", 1, true});
    ASSERT_TRUE(sway.ok()) << sway.error();
    Process seeker(seeker_command(), sway.client_environment());
    std::string why;
    ASSERT_TRUE(sway.wait_for_window(seeker, kHang, why).has_value()) << why;
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(sway.swaymsg({"[app_id=\"seeker\"] kill"}, why).has_value()) << why;
    expect_clean_exit(seeker.wait(kHang));

    const std::regex done(R"( -> wl_callback[@#]\d+\.done\()");
    const std::regex attach(R"(wl_surface[@#]\d+\.attach\(wl_buffer)");
    std::vector<std::int64_t> answers;  // microseconds from a done to the next attach
    std::optional<std::int64_t> asked;
    std::istringstream log(sway.protocol_log());
    for (std::string line; std::getline(log, line);) {
        std::int64_t wrap = kWrap32;
        const std::optional<std::int64_t> at = stamp_us(line, wrap);
        if (!at) {
            continue;
        }
        if (std::regex_search(line, done)) {
            if (!asked) {
                asked = *at;
            }
        } else if (asked && std::regex_search(line, attach) && line.find(" -> ") == std::string::npos) {
            answers.push_back(((*at - *asked) % wrap + wrap) % wrap);
            asked.reset();
        }
    }
    ASSERT_GE(answers.size(), 20u) << "too few frame callbacks answered over two seconds at 20 Hz";
    std::vector<std::int64_t> sorted = answers;
    std::sort(sorted.begin(), sorted.end());
    std::ostringstream listed;
    for (const std::int64_t us : sorted) {
        listed << " " << (us + 500) / 1000;
    }
    const auto late = std::count_if(answers.begin(), answers.end(), [](std::int64_t us) { return us > 8000; });
    EXPECT_LE(late * 4, static_cast<long>(answers.size()))
        << late << " of " << answers.size() << " frame callbacks were answered more than 8 ms late: a waiting frame "
        << "goes out only at the end of its wait; each answer, in ms:" << listed.str();
}

}  // namespace
}  // namespace seeker_test
