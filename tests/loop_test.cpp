// The frame loop: the real program module linked against the recording backend, judged from its call log alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "trace.h"

namespace {

using seeker_test::Call;
using seeker_test::Trace;

// Runs the recorded program for `frames` frames on a field of the given size
// ("WxH"; the recording backend writes it into SCREEN_W and SCREEN_H), or on
// the program's own field when `field` is empty.
Trace record_field(int frames, const std::string& field)
{
    const seeker_test::ProcessResult r =
        seeker_test::run(SEEKER_RECORDED_PATH, {},
                         {{"SEEKER_ESCAPE_AT", std::to_string(frames)},
                          {"SEEKER_FIELD", field.empty() ? std::nullopt : std::optional<std::string>(field)}},
                         std::chrono::seconds(60));
    Trace t = seeker_test::parse_trace(r.out);
    t.exit_status = r.exited ? r.exit_status : -1;
    t.err = r.err;
    return t;
}

std::string text(const std::vector<Call>& calls)
{
    std::ostringstream s;
    for (const Call& c : calls) {
        s << c.name;
        for (const int a : c.args) {
            s << ' ' << a;
        }
        s << '\n';
    }
    return s.str();
}

// Compares two call logs, reporting the first difference with a little
// context rather than the whole (possibly very long) logs.
void expect_same_calls(const std::vector<Call>& actual, const std::vector<Call>& want)
{
    const std::size_t n = std::max(actual.size(), want.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool same =
            i < actual.size() && i < want.size() && actual[i].name == want[i].name && actual[i].args == want[i].args;
        if (!same) {
            const std::size_t from = i < 4 ? 0 : i - 4;
            const auto part = [&](const std::vector<Call>& calls) {
                const auto begin = calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size()));
                const auto end = calls.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3, calls.size()));
                return text(std::vector<Call>(begin, end));
            };
            ADD_FAILURE() << "the logs differ at call " << i << " of " << actual.size() << " (expected " << want.size()
                          << "); from call " << from << ", expected:\n"
                          << part(want) << "actual:\n"
                          << part(actual);
            return;
        }
    }
}

// The calls one frame makes, in order, when the seeker is at (x, y), its
// heading line ends at (end_x, end_y) and the target is (target_x, target_y).
struct Drawn {
    int x, y, end_x, end_y, target_x, target_y;
};

std::vector<Call> frame_calls(const Drawn& d)
{
    return {
        {"setbkcolor", {0}}, {"cleardevice", {}},        {"putpixel", {d.target_x, d.target_y, 15}},
        {"setcolor", {15}},  {"circle", {d.x, d.y, 20}}, {"line", {d.x, d.y, d.end_x, d.end_y}},
        {"delay", {20}},
    };
}

// Reads a frame back; valid only for frames of the shape frame_calls() gives,
// which expect_run_shape() checks.
Drawn drawn(const std::vector<Call>& frame)
{
    Drawn d{};
    for (const Call& c : frame) {
        if (c.name == "putpixel" && c.args.size() == 3) {
            d.target_x = c.args[0];
            d.target_y = c.args[1];
        } else if (c.name == "circle" && c.args.size() == 3) {
            d.x = c.args[0];
            d.y = c.args[1];
        } else if (c.name == "line" && c.args.size() == 4) {
            d.end_x = c.args[2];
            d.end_y = c.args[3];
        }
    }
    return d;
}

// The whole log of a run that drew `frames` frames: the set-up, then for each
// frame one Escape poll and the frame's seven calls, then the poll that saw
// Escape, and nothing after it. Clean exit, nothing on stderr.
void expect_run_shape(const Trace& t, int frames)
{
    EXPECT_EQ(t.exit_status, 0);
    EXPECT_EQ(t.err, "");
    std::vector<Call> want = {
        {"initgraph", {0}},  // DETECT (the driver path is not a number and is not kept)
        {"setbkcolor", {0}},
        {"cleardevice", {}},
        {"setcolor", {15}},
    };
    ASSERT_EQ(static_cast<int>(t.frames.size()), frames);
    for (const auto& frame : t.frames) {
        want.push_back({"poll", {27, 0}});
        const std::vector<Call> f = frame_calls(drawn(frame));
        want.insert(want.end(), f.begin(), f.end());
    }
    want.push_back({"poll", {27, 1}});
    expect_same_calls(t.all, want);
}

// ---------------------------------------------------------------------------
// The first three frames of the real program are the worked frames: the
// never-seeded generator's first draws, 41 and 18467, put the target at (160, 116).
TEST(Loop, WorkedFrames)
{
    const Trace t = seeker_test::record(3);
    ASSERT_EQ(t.frames.size(), 3u);
    const Drawn want[] = {
        {300, 200, 309, 200, 160, 116},  // heading 0
        {301, 200, 298, 191, 160, 116},  // heading 16777215 radians, not -1
        {300, 199, 291, 196, 160, 116},  // heading 16777214
    };
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(text(t.frames[k]), text(frame_calls(want[k]))) << "frame " << k + 1;
    }
}

// Set-up order, the order of calls within each frame, one Escape poll before
// every frame (the first included) and exactly one delay(20) per frame.
// Escape at the first poll draws nothing at all.
TEST(Loop, EscapeAfterNFramesGivesExactlyNFrames)
{
    for (const int n : {0, 1, 2, 3, 142, 143, 500, 2000}) {
        SCOPED_TRACE("Escape at poll " + std::to_string(n));
        const Trace t = seeker_test::record(n);
        expect_run_shape(t, n);
        int draws = 0;
        int delays = 0;
        for (const Call& c : t.all) {
            draws += (c.name == "putpixel" || c.name == "circle" || c.name == "line") ? 1 : 0;
            delays += c.name == "delay" ? 1 : 0;
        }
        EXPECT_EQ(delays, n);
        if (n == 0) {
            EXPECT_EQ(draws, 0);
        }
    }
}

TEST(Loop, ArgumentsAreIgnored)
{
    const Trace plain = seeker_test::record(5);
    expect_run_shape(plain, 5);
    const std::vector<std::vector<std::string>> argument_lists = {
        {"--help"},
        {"-h"},
        {""},
        {"0"},
        {"640", "480"},
        {"C:\\TC\\BGI"},
        {"--escape", "--frames=0"},
        {std::string(100000, 'x')},
    };
    for (const auto& args : argument_lists) {
        SCOPED_TRACE(args.size() == 1 ? args[0].substr(0, 40) : std::to_string(args.size()) + " arguments");
        const Trace t = seeker_test::record(5, args);
        EXPECT_EQ(t.exit_status, 0);
        EXPECT_EQ(t.err, "");
        expect_same_calls(t.all, plain.all);
    }
}

// ---------------------------------------------------------------------------
// The heading, read back from the heading lines the frames draw.

// A double becomes an int by truncation toward zero, as the program's casts do.
int trunc_int(double v) { return static_cast<int>(v); }

// Since target_angle is one of -3..3 and the heading starts at 0 and turns by
// one each frame within 24 bits, the heading only ever holds one of these.
constexpr int kHeadings[] = {0, 1, 2, 3, 16777212, 16777213, 16777214, 16777215};

// The headings, of the eight, whose 9-pixel line from (x, y) ends at (end_x, end_y).
std::vector<int> headings_for(const Drawn& d)
{
    std::vector<int> found;
    for (const int a : kHeadings) {
        if (trunc_int(d.x + 9.0 * std::cos(a)) == d.end_x && trunc_int(d.y + 9.0 * std::sin(a)) == d.end_y) {
            found.push_back(a);
        }
    }
    return found;
}

std::string describe(const Drawn& d, int heading)
{
    std::ostringstream s;
    s << "seeker (" << d.x << ", " << d.y << ") heading " << heading << " line to (" << d.end_x << ", " << d.end_y
      << ") target (" << d.target_x << ", " << d.target_y << ")";
    return s.str();
}

// Every frame's heading line is drawn along one of the eight headings, and
// consecutive frames' headings are one turn step apart (24-bit wrap included).
// A heading of 4 or 16777211, or one kept as a plain -1, draws lines that none explains.
TEST(Loop, TheHeadingOnlyEverHoldsZeroToThreeOrTheTopFourOf24Bits)
{
    const int n = 4000;
    const Trace t = seeker_test::record(n);
    expect_run_shape(t, n);
    int previous = -1;
    for (int k = 0; k < static_cast<int>(t.frames.size()); ++k) {
        const Drawn d = drawn(t.frames[static_cast<std::size_t>(k)]);
        const std::vector<int> found = headings_for(d);
        ASSERT_EQ(found.size(), 1u) << "frame " << k + 1 << ": the line from (" << d.x << ", " << d.y << ") to ("
                                    << d.end_x << ", " << d.end_y << ") matches " << found.size()
                                    << " of the eight headings";
        if (k == 0) {
            EXPECT_EQ(found[0], 0) << "the first frame's heading";
        } else {
            const unsigned step = (static_cast<unsigned>(found[0]) - static_cast<unsigned>(previous)) & 0xFFFFFFu;
            EXPECT_TRUE(step == 1 || step == 0xFFFFFF)
                << "frame " << k + 1 << ": heading " << previous << " then " << found[0];
        }
        previous = found[0];
    }
}

// A restatement of the rules, kept only for what nothing else checks: the frames past each edge row's own.
// Each next frame must show the seeker moved (truncated toward zero), the
// target kept unless the move arrived (renewed ones within the field's middle
// half), and the heading turned by the 24-bit rule toward the direction seen
// from the moved position.
void check_trajectory(const Trace& t, int w, int h)
{
    ASSERT_FALSE(t.frames.empty());
    std::vector<Drawn> frames;
    std::vector<int> headings;
    for (std::size_t k = 0; k < t.frames.size(); ++k) {
        const Drawn d = drawn(t.frames[k]);
        const std::vector<int> found = headings_for(d);
        ASSERT_EQ(found.size(), 1u) << "frame " << k + 1 << ": the line from (" << d.x << ", " << d.y << ") to ("
                                    << d.end_x << ", " << d.end_y << ") matches " << found.size()
                                    << " of the possible headings";
        frames.push_back(d);
        headings.push_back(found[0]);
    }
    // A target is (r mod 2w + w) / 4 for some r >= 0: r mod 2w is 0 .. |2w| - 1 whatever w's sign.
    const auto in_field = [](int v, int side) {
        const int lo = side / 4;
        const int hi = (std::abs(2 * side) - 1 + side) / 4;
        return v >= lo && v <= hi;
    };
    ASSERT_EQ(frames[0].x, w / 2);
    ASSERT_EQ(frames[0].y, h / 2);
    ASSERT_EQ(headings[0], 0);

    for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
        const Drawn& d = frames[k];
        const Drawn& next = frames[k + 1];
        const int a = headings[k];
        const std::string where = "frame " + std::to_string(k + 1) + " (" + describe(d, a) + ") to frame " +
                                  std::to_string(k + 2) + " (" + describe(next, headings[k + 1]) + ")";
        ASSERT_TRUE(in_field(d.target_x, w) && in_field(d.target_y, h)) << where;
        // Move: from the position before the move, with the same heading.
        const int mx = trunc_int(d.x + 1 * std::cos(a));
        const int my = trunc_int(d.y + 1 * std::sin(a));
        ASSERT_EQ(next.x, mx) << where;
        ASSERT_EQ(next.y, my) << where;
        // Arrival after the move: only then may the next frame show another target.
        const bool arrived = std::abs(mx - d.target_x) + std::abs(my - d.target_y) <= 9;
        if (!arrived) {
            ASSERT_EQ(next.target_x, d.target_x) << where << ": not arrived";
            ASSERT_EQ(next.target_y, d.target_y) << where << ": not arrived";
        }
        // Turn toward the old target as seen from the moved position.
        const int target_angle = trunc_int(std::atan2(d.target_y - my, d.target_x - mx));
        const unsigned diff = (static_cast<unsigned>(a) - static_cast<unsigned>(target_angle)) & 0xFFFFFFu;
        const unsigned unmasked = diff <= 127 ? static_cast<unsigned>(a) - 1u : static_cast<unsigned>(a) + 1u;
        const int turned = static_cast<int>(unmasked & 0xFFFFFFu);
        ASSERT_EQ(headings[k + 1], turned) << where << ": target_angle " << target_angle << ", d " << diff;
    }
}

// Targets: where they fall, when they change, and what the viewer ends up seeing.
TEST(Loop, Targets)
{
    const int n = 3000;
    const Trace t = seeker_test::record(n);
    expect_run_shape(t, n);
    std::vector<Drawn> f;
    for (const auto& frame : t.frames) {
        f.push_back(drawn(frame));
    }
    EXPECT_EQ(f[0].target_x, 160);
    EXPECT_EQ(f[0].target_y, 116);
    for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(f[k].target_x >= 150 && f[k].target_x <= 449 && f[k].target_y >= 100 && f[k].target_y <= 299)
            << "frame " << k + 1 << " target (" << f[k].target_x << ", " << f[k].target_y << ")";
    }
    // A new target shows exactly on the frame after the one whose move
    // brought the seeker within Manhattan distance 9 of the old target.
    int first_arrival = 0;
    for (int k = 0; k + 1 < n; ++k) {
        const bool arrived = std::abs(f[k + 1].x - f[k].target_x) + std::abs(f[k + 1].y - f[k].target_y) <= 9;
        const bool renewed = f[k + 1].target_x != f[k].target_x || f[k + 1].target_y != f[k].target_y;
        EXPECT_EQ(renewed, arrived) << "frame " << k + 1;
        if (arrived && first_arrival == 0) {
            first_arrival = k + 1;
        }
    }
    // The seeker reaches the first target on frame 142, exactly 9 away after
    // its move; frame 143 shows the next target.
    EXPECT_EQ(first_arrival, 142);
    EXPECT_EQ(std::abs(f[142].x - 160) + std::abs(f[142].y - 116), 9);
    EXPECT_EQ(f[142].target_x, 233);
    EXPECT_EQ(f[142].target_y, 125);
    // Truncation and the turn rule keep it from ever reaching (233, 125): it
    // settles against the top of the field, at (286, 9) and (287, 9).
    for (int k = 142; k < n; ++k) {
        EXPECT_EQ(f[k].target_x, 233) << "frame " << k + 1;
        EXPECT_EQ(f[k].target_y, 125) << "frame " << k + 1;
    }
    for (int k = 2000; k < n; ++k) {
        EXPECT_TRUE(f[k].y == 9 && (f[k].x == 286 || f[k].x == 287))
            << "frame " << k + 1 << " seeker at (" << f[k].x << ", " << f[k].y << ")";
    }
}

// ---------------------------------------------------------------------------
// Exact frames at the edges of the rules. Most need a field other than the
// real 600x400 one: there the seeker never ends a move exactly 10 from its
// target and never goes negative. The frames after each row's are checked by
// check_trajectory.
struct Edge {
    const char* name;
    const char* field;  // SEEKER_FIELD, "WxH"; empty for the program's own 600x400
    int w, h;
    int first;  // 1-based number of the first frame in `frames`
    std::vector<Drawn> frames;
};

const std::vector<Edge>& edges()
{
    static const std::vector<Edge> rows = {
        // The worked frames: turning down from heading 0 wraps to 16777215.
        {"heading wraps 0 -> 16777215",
         "",
         600,
         400,
         1,
         {{300, 200, 309, 200, 160, 116}, {301, 200, 298, 191, 160, 116}}},
        // Frame 144 holds heading 16777215 and its target_angle is 0, so
        // d = 16777215 > 127: the heading turns up and wraps to 0 (line due east).
        {"heading wraps 16777215 -> 0",
         "",
         600,
         400,
         143,
         {{160, 125, 151, 122, 233, 125}, {159, 124, 156, 115, 233, 125}, {158, 123, 167, 123, 233, 125}}},
        // 21x19 puts the seeker at (10, 9) and the first target at (15, 14):
        // 10 away before the move, exactly 9 after it (to (11, 9)), so frame 2
        // shows the next target. Testing before the move would miss it.
        {"arrival at exactly 9 after the move", "21x19", 21, 19, 1, {{10, 9, 19, 9, 15, 14}, {11, 9, 8, 0, 13, 8}}},
        // 20x16 puts the seeker at (10, 8) and the first target at (5, 4):
        // 9 away before the move, exactly 10 after it (to (11, 8)), so frame 2
        // keeps the target. Testing before the move would renew it.
        {"no arrival at exactly 10 after the move", "20x16", 20, 16, 1, {{10, 8, 19, 8, 5, 4}, {11, 8, 8, 0, 5, 4}}},
        // -20x-16 starts the seeker at (-10, -8) with the target at
        // (-19/4, -13/4) = (-4, -3). In frame 2 the heading is 16777215
        // (cos -0.318, sin -0.948): the line ends at trunc(-11.86) = -11 and
        // trunc(-16.53) = -16, and the move gives trunc(-9.32) = -9 and
        // trunc(-8.95) = -8, so frame 3 draws the seeker where frame 2 did.
        // Rounding down instead would give -12, -17 and (-10, -9).
        {"negative values truncate toward zero",
         "-20x-16",
         -20,
         -16,
         1,
         {{-10, -8, -1, -8, -4, -3}, {-9, -8, -11, -16, -4, -3}, {-9, -8, 0, -8, -4, -3}}},
    };
    return rows;
}

TEST(Loop, EdgesOfTheRules)
{
    for (const Edge& e : edges()) {
        SCOPED_TRACE(e.name);
        const int n = e.first - 1 + static_cast<int>(e.frames.size()) + 300;
        const Trace t = record_field(n, e.field);
        expect_run_shape(t, n);
        if (static_cast<int>(t.frames.size()) != n) {
            continue;
        }
        for (std::size_t i = 0; i < e.frames.size(); ++i) {
            const std::size_t k = static_cast<std::size_t>(e.first - 1) + i;
            EXPECT_EQ(text(t.frames[k]), text(frame_calls(e.frames[i]))) << e.name << ", frame " << k + 1;
        }
        check_trajectory(t, e.w, e.h);
    }
}

}  // namespace
