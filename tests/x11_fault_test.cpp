// Faults on the real seeker on X11: piled-up close requests, a quick Escape, a vanished X server, signals, and memcheck.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "capabilities.h"
#include "expect_exit.h"
#include "frame_match.h"
#include "process.h"
#include "seeker_command.h"
#include "temporary_folder.h"
#include "trace.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;

// Whether this build, the program's as well as the tests', has AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBuiltWithAddressSanitizer = true;
#else
constexpr bool kBuiltWithAddressSanitizer = false;
#endif

// Under valgrind everything runs many times slower; still only a hang catcher.
constexpr auto kValgrindHang = 90s;

class Faults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x_.ok()) << "Xvfb could not be started"; }

    // Runs `command` (the seeker itself, or a tool running it) and waits for the window.
    void start(const Command& command, std::chrono::milliseconds timeout = kHang)
    {
        seeker_ = std::make_unique<Process>(command, x_.environment());
        window_ = x_.wait_for_window("Seeker", timeout);
        ASSERT_NE(window_, 0u) << "no window titled \"Seeker\" was shown";
    }

    // Returns once a frame is on screen (the window opens black): the frame loop is running.
    void wait_for_animation() { ASSERT_FALSE(all_black(x_.first_frame(kHang))) << "no frame was drawn"; }

    XServer x_;
    std::unique_ptr<Process> seeker_;
    unsigned long window_ = 0;
};

TEST_F(Faults, CloseRequestsPilingUpWhileItIsBusyEndItWithStatus0)
{
    ASSERT_NO_FATAL_FAILURE(start(seeker_command()));
    ASSERT_NO_FATAL_FAILURE(wait_for_animation());
    // Stopped, the program is as busy as it can be: whether it was drawing or
    // waiting, every request queues up and all of them meet the next wait at once.
    seeker_->signal(SIGSTOP);
    for (int i = 0; i < 5; ++i) {
        x_.request_close(window_);
    }
    seeker_->signal(SIGCONT);
    expect_clean_exit(seeker_->wait(kHang));
}

TEST_F(Faults, EscapeTappedWithinOneWaitEndsItAtTheNextPoll)
{
    ASSERT_NO_FATAL_FAILURE(start(seeker_command()));
    ASSERT_NO_FATAL_FAILURE(wait_for_animation());
    x_.focus(window_);
    // Down and up while the program cannot look: by the next poll the key is
    // up again, so only the press seen during the wait can end the loop.
    seeker_->signal(SIGSTOP);
    x_.tap("Escape");
    seeker_->signal(SIGCONT);
    expect_clean_exit(seeker_->wait(kHang));
}

TEST_F(Faults, LosingTheXServerEndsItWithOneLineAndStatus1)
{
    ASSERT_NO_FATAL_FAILURE(start(seeker_command()));
    ASSERT_NO_FATAL_FAILURE(wait_for_animation());
    x_.kill_server();
    expect_lost_display(seeker_->wait(kHang));
}

class Signals : public Faults, public ::testing::WithParamInterface<int> {};

TEST_P(Signals, EndItAtOnceByTheirDefaultAction)
{
    const int sig = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(seeker_command()));
    ASSERT_NO_FATAL_FAILURE(wait_for_animation());
    seeker_->signal(sig);
    const ProcessResult r = seeker_->wait(kHang);
    EXPECT_FALSE(r.timed_out) << "signal " << sig << " was ignored";
    // The default action, death by that very signal: a handler that turns it
    // into a quit event (SDL's own) would end the program through exit() instead.
    EXPECT_FALSE(r.exited) << "it exited with status " << r.exit_status << " instead of dying by signal " << sig;
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, Signals, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

std::string find_in_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// The processes, other than `except`, whose environment holds `entry`
// (NAME=VALUE): what a run started, wherever they were moved since. For
// each its pid and command line.
std::vector<std::pair<int, std::string>> processes_with(const std::string& entry)
{
    std::vector<std::pair<int, std::string>> found;
    namespace fs = std::filesystem;
    std::error_code ec;  // a process may end while the folder is read
    for (auto dir = fs::directory_iterator("/proc", ec); !ec && dir != fs::directory_iterator(); dir.increment(ec)) {
        const std::string name = dir->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == getpid()) {
            continue;
        }
        std::istringstream entries(read_file(dir->path().string() + "/environ"));
        for (std::string e; std::getline(entries, e, '\0');) {
            if (e == entry) {
                std::string command = read_file(dir->path().string() + "/cmdline");
                std::replace(command.begin(), command.end(), '\0', ' ');
                found.emplace_back(std::stoi(name), command);
                break;
            }
        }
    }
    return found;
}

// Where no session bus is set up (ssh -X, a bare startx), libdbus would
// start one for SDL's D-Bus connection: dbus-launch, and a bus daemon that
// outlives the program, or, without dbus-launch, its failure's text on
// stderr. With dbus-launch at hand the run must still print nothing and
// leave nothing running: every process is found by a mark in its
// environment, which what the program starts inherits.
struct NoBusCase {
    const char* name;
    bool runtime_folder;  // XDG_RUNTIME_DIR names a fresh folder with no bus socket; otherwise unset
    friend void PrintTo(const NoBusCase& c, std::ostream* os) { *os << c.name; }
};

class WithoutASessionBus : public Faults, public ::testing::WithParamInterface<NoBusCase> {};

TEST_P(WithoutASessionBus, ItPrintsNothingAndLeavesNoProcessBehind)
{
    ASSERT_FALSE(find_in_path("dbus-launch").empty())
        << "dbus-launch (dbus-x11) is not installed: nothing here would start a bus";
    const TemporaryFolder folder("no-bus");
    ASSERT_TRUE(folder.ok());
    EnvChanges env = x_.environment();
    env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    env["XDG_RUNTIME_DIR"] = GetParam().runtime_folder ? std::optional<std::string>(folder.path()) : std::nullopt;
    env["SEEKER_TEST_RUN"] = folder.path();  // the mark

    seeker_ = std::make_unique<Process>(seeker_command(), env);
    window_ = x_.wait_for_window("Seeker", kHang);
    ASSERT_NE(window_, 0u) << "no window titled \"Seeker\" was shown";
    ASSERT_NO_FATAL_FAILURE(wait_for_animation());
    x_.focus(window_);
    x_.tap("Escape");
    expect_clean_exit(seeker_->wait(kHang));

    const auto left = processes_with("SEEKER_TEST_RUN=" + folder.path());
    for (const auto& [pid, command] : left) {
        ADD_FAILURE() << "left running: " << pid << " " << command;
        kill(pid, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutASessionBus,
                         ::testing::Values(NoBusCase{"NoRuntimeFolder", false},
                                           NoBusCase{"RuntimeFolderWithoutABus", true}),
                         [](const ::testing::TestParamInfo<NoBusCase>& info) { return std::string(info.param.name); });

// Memcheck's records, split at each "==pid== " line that starts a new one (a blank body line).
std::vector<std::string> records(const std::string& log)
{
    std::vector<std::string> out;
    std::string current;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const auto body = line.find("== ");
        const bool blank = body == std::string::npos || line.find_first_not_of(' ', body + 3) == std::string::npos;
        if (blank) {
            if (!current.empty()) {
                out.push_back(current);
            }
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    if (!current.empty()) {
        out.push_back(current);
    }
    return out;
}

// Memcheck's log, judged: a summary, no invalid read, write or free, and no
// block definitely lost but a system library's own leak named in
// `suppressions`. Its summaries and the suppressions it used are printed, for the record.
void expect_no_invalid_access_and_no_leak(const std::string& log, const std::string& suppressions)
{
    ASSERT_NE(log.find("ERROR SUMMARY"), std::string::npos) << "memcheck wrote no summary:\n" << log;
    for (const std::string& record : records(log)) {
        EXPECT_EQ(record.find("Invalid read"), std::string::npos) << record;
        EXPECT_EQ(record.find("Invalid write"), std::string::npos) << record;
        EXPECT_EQ(record.find("Invalid free"), std::string::npos) << record;
        EXPECT_EQ(record.find("definitely lost in loss record"), std::string::npos)
            << "a block definitely lost (not a system library's leak named in " << suppressions << "):\n"
            << record;
        if (record.find("ERROR SUMMARY") != std::string::npos || record.find("definitely lost:") != std::string::npos) {
            std::printf("%s", record.c_str());
        }
    }
    // -s lists each suppression used ("--pid-- used_suppression: N NAME FILE:LINE"), outside the records.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("used_suppression:") != std::string::npos) {
            std::printf("%s\n", line.c_str());
        }
    }
}

// Every block memcheck finds definitely lost fails the test, wherever it was
// allocated: ours, or one a library leaks on our behalf (an event's data we
// asked for and never handed back is allocated inside Xlib). The only
// exceptions are the system libraries' own leaks named, each with its reason,
// in tests/support/memcheck.supp.
TEST_F(Faults, MemcheckFindsNoInvalidAccessAndNoLeakOver200FramesAndKeyTaps)
{
    SEEKER_SKIP_UNLESS(Need{!kBuiltWithAddressSanitizer, "valgrind cannot run a program built with AddressSanitizer"},
                       started_directly("memcheck must run the program itself, and this build starts it through a "
                                        "launcher"));
    const std::string valgrind = find_in_path("valgrind");
    ASSERT_FALSE(valgrind.empty()) << "valgrind is not installed";
    const std::string suppressions = SEEKER_MEMCHECK_SUPPRESSIONS;
    ASSERT_EQ(access(suppressions.c_str(), R_OK), 0) << "cannot read " << suppressions;
    char log_template[] = "/tmp/seeker-memcheck-XXXXXX";
    const int log_fd = mkstemp(log_template);
    ASSERT_GE(log_fd, 0);
    close(log_fd);
    const std::string log_path = log_template;

    // -s lists the suppressions used, printed at the end with the summary.
    ASSERT_NO_FATAL_FAILURE(
        start({valgrind, "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
               "--suppressions=" + suppressions, "-s", "--log-file=" + log_path, seeker_command().front()},
              kValgrindHang));
    // Frames 0 to 630 all differ, so the frame a screenshot equals tells how far it got.
    constexpr long kTapsAt = 100;
    constexpr long kFrames = 200;
    const Trace trace = record(600);
    const auto give_up = std::chrono::steady_clock::now() + kValgrindHang;
    long shown = -1;
    bool tapped = false;
    while (shown < kFrames) {
        ASSERT_TRUE(seeker_->running()) << "the program ended by itself";
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "frame " << kFrames << " never came; last " << shown;
        shown = std::max(shown, match_frame(trace, x_.grab(0, 0, 640, 480)).frame);
        if (!tapped && shown >= kTapsAt) {
            // Keys other than Escape, halfway: every key event the program
            // takes in (and whatever it allocates for one) goes through the
            // frames still to come, not only the Escape that ends the run.
            x_.focus(window_);
            for (const char* key : {"a", "s", "space", "Shift_L", "Return"}) {
                x_.tap(key);
            }
            tapped = true;
        }
    }
    x_.focus(window_);
    x_.tap("Escape");
    expect_clean_exit(seeker_->wait(kValgrindHang));

    const std::string log = read_file(log_path);
    unlink(log_path.c_str());
    expect_no_invalid_access_and_no_leak(log, suppressions);
}

}  // namespace
}  // namespace seeker_test
