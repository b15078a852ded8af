// Test support: how every run of the real program must end, and the timeout that only catches hangs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace seeker_test
