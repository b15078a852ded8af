// The suite guards its own key catch: x11_window_test's pacing cases must fail against the real program whose waits never wait.
//
// The program is the shipped one, unchanged: a library preloaded into the
// whole test run (support/waits_cut_short.cpp) makes every timed wait in the
// seeker process return at once and its monotonic clock jump ahead at each
// reading, and leaves every other process as it is. A rewrite of the pacing
// cases that no longer notices frames coming too soon fails here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>

#include "process.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;

struct PacingCase {
    const char* name;  // the case's full name in x11_window_test
    friend void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }
};

class WaitsThatNeverWait : public ::testing::TestWithParam<PacingCase> {};

TEST_P(WaitsThatNeverWait, FailThePacingCase)
{
    const std::string name = GetParam().name;
    std::string asan = "verify_asan_link_order=0";  // in a sanitized build, the library comes before the runtime
    if (const char* given = std::getenv("ASAN_OPTIONS")) {
        asan = std::string(given) + ":" + asan;
    }
    const ProcessResult r = run(SEEKER_X11_WINDOW_TEST, {"--gtest_filter=" + name, "--gtest_color=no"},
                                {{"LD_PRELOAD", SEEKER_WAITS_CUT_SHORT}, {"ASAN_OPTIONS", asan}}, 110s);
    ASSERT_FALSE(r.timed_out) << "the pacing case hung:\n" << r.out << r.err;
    EXPECT_NE(r.out.find("[ RUN      ] " + name + "\n"), std::string::npos) << "no such case ran";
    EXPECT_TRUE(r.exited && r.exit_status == 1) << "it did not fail";
    EXPECT_NE(r.out.find("[  FAILED  ] " + name), std::string::npos) << "the case did not fail";
    // Failed for the frames' timing, not for anything else.
    EXPECT_NE(r.out.find("the waits between them cannot all have lasted 20 ms"), std::string::npos)
        << "it did not fail on a frame shown too soon";
    if (HasFailure()) {
        std::cout << "--- what the pacing case printed:\n" << r.out << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitsThatNeverWait,
    ::testing::Values(PacingCase{"SeekerOnX.EachFrameIsShownAndNoneBeforeItsWaitsHavePassed"},
                      PacingCase{"Users/PacingUnderAUser.FramesKeepTheirWaits/PointerMovingOverTheWindow"},
                      PacingCase{"Users/PacingUnderAUser.FramesKeepTheirWaits/FocusComingAndGoing"}),
    [](const ::testing::TestParamInfo<PacingCase>& info) {
        std::string name = info.param.name;
        name = name.substr(name.rfind('.') + 1);
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        return name;
    });

}  // namespace
}  // namespace seeker_test
