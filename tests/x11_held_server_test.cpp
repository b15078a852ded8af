// The X11 push while another client holds the server: the program writes no image the server has yet to read, whatever events come meanwhile.
//
// A push hands the server an image in shared memory and goes on; the server
// reads it when it handles the request, which a client holding the server
// (XGrabServer: a window manager moving a window in outline, a screenshot
// tool) puts off for as long as it holds it. The program meanwhile fills its
// two images in turn, each only once the server has acknowledged its last
// push, so at most the two frames in flight are written: memory written
// after that, before the server read it, is a frame torn by the next once the
// server gets to it. Events keep coming while the server is held (key presses
// reach every client), and none of them is an acknowledgement. Judged on the
// memory the program shares with the server, read from outside
// (/proc/<pid>/mem), and on the screen once the server is let go.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capabilities.h"
#include "expect_exit.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "x_connection.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The memory a process shares with others (a SysV segment, a memfd, a file in
// /dev/shm): the mappings of /proc/<pid>/maps marked shared ('s').
struct Mapping {
    std::uintptr_t start = 0;
    std::size_t size = 0;
    std::string name;
};

std::vector<Mapping> shared_mappings(int pid)
{
    std::vector<Mapping> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields, name);
        name.erase(0, name.find_first_not_of(' '));
        const bool shared = perms.size() == 4 && perms[3] == 's';
        const bool memory =
            name.rfind("/SYSV", 0) == 0 || name.rfind("/memfd:", 0) == 0 || name.rfind("/dev/shm/", 0) == 0;
        if (shared && memory) {
            const std::size_t dash = range.find('-');
            Mapping m;
            m.start = std::stoull(range.substr(0, dash), nullptr, 16);
            m.size = std::stoull(range.substr(dash + 1), nullptr, 16) - m.start;
            m.name = name;
            found.push_back(m);
        }
    }
    return found;
}

// The shared memory's bytes as they are now, every mapping one after another.
class SharedMemoryReader {
public:
    SharedMemoryReader(int pid, std::vector<Mapping> mappings)
        : fd_(open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY)), mappings_(std::move(mappings))
    {}
    ~SharedMemoryReader()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SharedMemoryReader(const SharedMemoryReader&) = delete;
    SharedMemoryReader& operator=(const SharedMemoryReader&) = delete;
    bool ok() const { return fd_ >= 0; }

    bool read(std::vector<std::uint8_t>& bytes) const
    {
        std::size_t total = 0;
        for (const Mapping& m : mappings_) {
            total += m.size;
        }
        bytes.resize(total);
        std::size_t at = 0;
        for (const Mapping& m : mappings_) {
            if (pread(fd_, bytes.data() + at, m.size, static_cast<off_t>(m.start)) != static_cast<ssize_t>(m.size)) {
                return false;
            }
            at += m.size;
        }
        return true;
    }

private:
    int fd_;
    std::vector<Mapping> mappings_;
};

// Whether the program is asleep in a call ('S' in /proc/<pid>/status), and
// how many times it has been switched out so far. Asleep before and after a
// read, with no switch in between, it wrote nothing while the memory was read:
// the read holds whole frames, never part of one.
struct Scheduling {
    bool asleep = false;
    long switches = -1;
    bool operator==(const Scheduling& other) const { return asleep == other.asleep && switches == other.switches; }
};

Scheduling scheduling_of(int pid)
{
    Scheduling s;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long switches = 0;
    int counts = 0;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0) {
            const std::size_t letter = line.find_first_not_of(" \t", 6);
            s.asleep = letter != std::string::npos && line[letter] == 'S';
        } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                   line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            switches += std::stol(line.substr(line.find(':') + 1));
            ++counts;
        }
    }
    s.switches = counts == 2 ? switches : -1;
    return s;
}

// The shared memory read while the program sleeps: whole frames only.
bool read_whole(const SharedMemoryReader& reader, int pid, std::vector<std::uint8_t>& bytes)
{
    for (const auto give_up = Clock::now() + kHang; Clock::now() < give_up;) {
        const Scheduling before = scheduling_of(pid);
        if (!before.asleep || before.switches < 0) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        if (!reader.read(bytes)) {
            return false;
        }
        if (scheduling_of(pid) == before) {
            return true;
        }
    }
    return false;
}

// How long the server is held, and how often a key is tapped meanwhile.
constexpr auto kHeld = 2s;
constexpr auto kTapEvery = 120ms;

// Holds the server (XGrabServer on `d`) for kHeld, tapping a key meanwhile
// as raw key events reach the program, and counts the frames the program
// `pid` writes into the memory it shares with the server, as reads of it
// between them tell. A fatal failure when that memory cannot be read.
void count_writes_while_held(Display* d, const SharedMemoryReader& reader, int pid, int& writes)
{
    XGrabServer(d);
    XSync(d, False);
    std::vector<std::uint8_t> seen;
    std::vector<std::uint8_t> now;
    bool read = read_whole(reader, pid, seen);
    const KeyCode key = XKeysymToKeycode(d, XStringToKeysym("a"));
    bool down = false;
    auto next_key = Clock::now();
    for (const auto until = Clock::now() + kHeld; read && Clock::now() < until;) {
        if (Clock::now() >= next_key) {
            down = !down;
            XTestFakeKeyEvent(d, key, down ? True : False, CurrentTime);
            XSync(d, False);
            next_key += kTapEvery / 2;
        }
        read = read_whole(reader, pid, now);
        if (read && now != seen) {
            ++writes;
            seen.swap(now);
        }
        std::this_thread::sleep_for(1ms);
    }
    if (down) {
        XTestFakeKeyEvent(d, key, False, CurrentTime);
    }
    XUngrabServer(d);
    XSync(d, False);
    ASSERT_TRUE(read) << "the program's memory cannot be read";
}

// Held, the server reads nothing the program sends; the program may fill
// only the images the server had acknowledged before, each once: at most two
// frames. Key presses and releases come to it meanwhile as raw key events,
// one while it waits for an acknowledgement as often as not.
TEST(UnderAHeldServer, ThePushWritesNoImageTheServerHasYetToRead)
{
    XServer x;
    ASSERT_TRUE(x.ok()) << "Xvfb could not be started";
    const XConnection holder(x.name());
    ASSERT_NE(holder.get(), nullptr);
    Display* d = holder.get();
    int opcode = 0, event = 0, error = 0;
    SEEKER_SKIP_UNLESS(Need{XQueryExtension(d, "MIT-SHM", &opcode, &event, &error) != False,
                            "this Xvfb offers no MIT-SHM: the program shares no memory with it"});
    Process seeker(seeker_command(), x.environment());
    const unsigned long window = x.wait_for_window("Seeker", kHang);
    ASSERT_NE(window, 0u) << "no window titled \"Seeker\" was shown";
    const Screenshot first = x.first_frame(kHang);
    ASSERT_GE(shown_frame(first, "before"), 0);
    const std::vector<Mapping> mappings = shared_mappings(seeker.pid());
    ASSERT_FALSE(mappings.empty()) << "the program shares no memory with a server that offers MIT-SHM";
    const SharedMemoryReader reader(seeker.pid(), mappings);
    ASSERT_TRUE(reader.ok()) << "the program's memory cannot be read";

    int writes = 0;  // frames written since the server was held
    ASSERT_NO_FATAL_FAILURE(count_writes_while_held(d, reader, seeker.pid(), writes));
    EXPECT_LE(writes, 2) << "while the server was held for " << std::chrono::milliseconds(kHeld).count()
                         << " ms, the program wrote " << writes
                         << " frames into the memory it shares with it: more than the two frames in flight, into"
                            " images the server had yet to read";

    // Let go, the server catches up and the frames go on.
    Screenshot later = x.grab(0, 0, 640, 480);
    for (const auto give_up = Clock::now() + kHang; later.rgb == first.rgb && Clock::now() < give_up;) {
        std::this_thread::sleep_for(10ms);
        later = x.grab(0, 0, 640, 480);
    }
    EXPECT_GE(shown_frame(later, "after"), 0);
    x.focus(window);
    x.tap("Escape");
    expect_clean_exit(seeker.wait(kHang));
}

}  // namespace
}  // namespace seeker_test
