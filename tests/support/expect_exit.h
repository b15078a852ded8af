// Test support: how every run of the real program must end, and the timeout that only catches hangs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "capabilities.h"
#include "process.h"

namespace seeker_test {

// Long enough only to catch a hang, never to judge speed.
constexpr std::chrono::seconds kHang{30};

// Ended by itself with status 0, and silent: nothing on stdout or stderr, ever.
inline void expect_clean_exit(const ProcessResult& r)
{
    EXPECT_FALSE(r.timed_out) << "the program did not end";
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// Ended by itself with status 1 and exactly one line on stderr: the window
// could not be opened, for a reason that names `reason`.
inline void expect_cannot_open(const ProcessResult& r, const std::string& reason)
{
    EXPECT_FALSE(r.timed_out) << "the program did not end";
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    const std::string prefix = "seeker: the graphics window could not be opened: ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(reason, prefix.size()), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not exactly one line: " << r.err;
}

// Ended by itself with status 1 and exactly our one line once the display it
// was shown on went away: no hang, no crash or SIGPIPE (death by a signal),
// nothing from Xlib's, libwayland's or SDL's own reporting. The portable SDL2
// backend has no word of a lost display from SDL: there Xlib's own handler
// reports it in its words and ends the process with status 1, and only that
// much is asked of it.
inline void expect_lost_display(const ProcessResult& r)
{
    EXPECT_FALSE(r.timed_out) << "the program hung once its display was gone";
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    if (kNative) {
        EXPECT_EQ(r.err, "seeker: lost the connection to the display\n");
    } else {
        EXPECT_NE(r.err, "") << "the program said nothing of the lost display";
    }
}

}  // namespace seeker_test
