// Test support: which of the program's frames a screenshot shows; on a mismatch both pictures are saved as PNG.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "frame_match.h"
#include "png_write.h"
#include "trace.h"
#include "xserver.h"

namespace seeker_test {

// About 20 s of animation: far more than the program draws before any
// screenshot is taken, even on a slow machine.
constexpr int kReferenceFrames = 1000;

// The program's frames, from the same source linked against the recording
// backend; recorded once per test program.
inline const Trace& reference_trace()
{
    static const Trace trace = record(kReferenceFrames);
    return trace;
}

// A PNG path in the tests' output folder, named after the running test and `what`.
inline std::string output_path(const std::string& what)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return std::string(SEEKER_TEST_OUTPUT_DIR) + "/" + name + "-" + what + ".png";
}

// The frame the shot equals pixel for pixel, the first at or after `from`,
// or -1 and a test failure naming the saved shot and the nearest frame.
inline long shown_frame(const Screenshot& shot, const std::string& what, long from = 0)
{
    const Trace& trace = reference_trace();
    EXPECT_EQ(trace.exit_status, 0);
    EXPECT_EQ(trace.frames.size(), static_cast<std::size_t>(kReferenceFrames));
    const FrameMatch m = match_frame(trace, shot, static_cast<std::size_t>(std::max(from, 0L)));
    if (m.frame < 0) {
        const std::string actual = output_path(what + "-actual");
        const std::string expected = output_path(what + "-nearest-frame-" + std::to_string(m.nearest));
        write_png(actual, shot.width, shot.height, shot.rgb);
        write_png(expected, m.nearest_image);
        ADD_FAILURE() << what << " equals no frame the raster core draws; nearest is frame " << m.nearest << " with "
                      << m.nearest_diff << " pixels different.\n  actual:   " << actual << "\n  expected: " << expected;
    }
    return m.frame;
}

// `shot` read in the blocks of `scale` (read_blocks): every block one colour,
// or a test failure (the shot saved) and an empty picture.
inline Screenshot blocks_of(const Screenshot& shot, const bgi::PixelScale& scale, const std::string& what)
{
    std::string fault;
    Screenshot canvas = read_blocks(shot, scale, fault);
    if (!fault.empty()) {
        const std::string actual = output_path(what + "-actual");
        write_png(actual, shot.width, shot.height, shot.rgb);
        ADD_FAILURE() << what << ": " << fault << "\n  actual: " << actual;
    }
    return canvas;
}

}  // namespace seeker_test
