// The frames' push on X11 as a user's server sees it, with, without and refused shared memory, at depth 24 and 16, and through a slow link: the real seeker on its own Xvfb.
//
// A server without MIT-SHM gets the pixels in the requests, as a remote
// display does. One in an IPC namespace of its own (a container, a sandbox,
// `unshare --ipc`) offers MIT-SHM but cannot attach the program's segments.
// A stopped server (SIGSTOP) stands for a display that stops answering for a
// while. A proxy that delays each direction (support/delay_proxy.cpp) stands
// for a distant display (ssh -X). However the program ends, the shared-memory
// segments it made go.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capabilities.h"
#include "expect_exit.h"
#include "png_write.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "stopped_display.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a server does with shared memory, as a client of this machine finds it.
enum class SharedMemory {
    attached,  // MIT-SHM, and the server attaches a segment it is given
    refused,   // MIT-SHM offered, but every attach fails (BadAccess): the server is in another IPC namespace
    none,      // no MIT-SHM
};

const char* name_of(SharedMemory m)
{
    switch (m) {
    case SharedMemory::attached:
        return "attaches shared memory";
    case SharedMemory::refused:
        return "offers MIT-SHM and refuses every attach";
    case SharedMemory::none:
        break;
    }
    return "has no MIT-SHM";
}

int attach_error = Success;
int note_attach_error(Display*, XErrorEvent* e)
{
    attach_error = e->error_code;
    return 0;
}

// Asks the server to attach a fresh segment, as the program does first.
// Anything but a clean attach or a refusal (also a segment this process
// cannot make) comes back as "none".
SharedMemory what_the_server_does(const std::string& name)
{
    Display* d = XOpenDisplay(name.c_str());
    if (d == nullptr || XShmQueryExtension(d) == False) {
        if (d != nullptr) {
            XCloseDisplay(d);
        }
        return SharedMemory::none;
    }
    XShmSegmentInfo segment{};
    segment.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    void* memory = segment.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(segment.shmid, nullptr, 0);
    if (segment.shmid >= 0) {
        shmctl(segment.shmid, IPC_RMID, nullptr);  // gone with its last attachment
    }
    if (memory == reinterpret_cast<void*>(-1)) {
        XCloseDisplay(d);
        return SharedMemory::none;
    }
    segment.shmaddr = static_cast<char*>(memory);
    segment.readOnly = True;
    attach_error = Success;
    const auto previous = XSetErrorHandler(note_attach_error);
    XShmAttach(d, &segment);
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);  // the server lets go of the segment with the connection
    shmdt(memory);
    return attach_error == Success     ? SharedMemory::attached
           : attach_error == BadAccess ? SharedMemory::refused
                                       : SharedMemory::none;
}

// Whether this process may make an IPC namespace (`unshare --ipc`): not
// without privilege, as in some containers. Empty when it may; otherwise
// what unshare said. Any other failure (no unshare at all) fails the test.
std::string why_no_ipc_namespace()
{
    // In the C locale, unshare's own failure reads "unshare failed: <why>".
    const ProcessResult r = run("/bin/sh", {"-c", "exec unshare --ipc true"}, {{"LC_ALL", "C"}}, kHang);
    if (r.exited && r.exit_status == 0) {
        return "";
    }
    if (r.exited && r.exit_status == 1 && r.err.find("unshare failed") != std::string::npos) {
        return r.err.substr(0, r.err.find_last_not_of('\n') + 1);
    }
    ADD_FAILURE() << "unshare --ipc could not be run (status " << r.exit_status << "): " << r.err;
    return r.err;
}

// An IPC namespace of the server's own, where it offers MIT-SHM and refuses every attach, as in a container.
Need an_ipc_namespace()
{
    const std::string why = why_no_ipc_namespace();
    return {why.empty(), "no IPC namespace can be made here, so no server can refuse shared memory: " + why};
}

// What the program left for the test to read once it has ended: nothing while it runs.
std::string how_it_ended(Process& seeker)
{
    if (seeker.running()) {
        return "";
    }
    const ProcessResult r = seeker.wait(kHang);
    std::ostringstream s;
    s << "; the program had ended";
    if (r.exited) {
        s << " with status " << r.exit_status;
    } else {
        s << " by signal " << r.signal;
    }
    s << ", saying: " << r.err;
    return s.str();
}

struct ServerCase {
    const char* name;
    int depth;
    SharedMemory shared_memory;
    friend void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }
};

class Push : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        const ServerCase& c = GetParam();
        std::vector<std::string> options;
        std::vector<std::string> launcher;
        if (c.shared_memory == SharedMemory::none) {
            options = {"-extension", "MIT-SHM"};
        }
        if (c.shared_memory == SharedMemory::refused) {
            SEEKER_SKIP_UNLESS(an_ipc_namespace());
            launcher = {"unshare", "--ipc"};
        }
        x_ = std::make_unique<XServer>(1024, 768, c.depth, options, launcher);
        ASSERT_TRUE(x_->ok()) << "Xvfb could not be started";
        const SharedMemory found = what_the_server_does(x_->name());
        ASSERT_EQ(found, c.shared_memory) << "the server " << name_of(found) << ": not as the case needs";
    }

    // A case that failed while the server was stopped must not hang in closing
    // the connection to it, which waits for the server.
    void TearDown() override
    {
        if (x_ && x_->server_pid() > 0) {
            resume_server();
        }
    }

    void start()
    {
        seeker_ = std::make_unique<Process>(seeker_command(), x_->environment());
        window_ = x_->wait_for_window("Seeker", kHang);
        ASSERT_NE(window_, 0u) << "no window titled \"Seeker\" was shown" << how_it_ended(*seeker_);
    }

    // The drawing area once the first frame is on it (the window opens black).
    Screenshot shoot()
    {
        Screenshot shot = x_->first_frame(kHang);
        EXPECT_FALSE(all_black(shot)) << "no frame was shown" << how_it_ended(*seeker_);
        return shot;
    }

    // A later picture than `earlier`: waits a little, then until the window changes.
    Screenshot shoot_after(const Screenshot& earlier) { return x_->frame_after(earlier, kHang); }

    void stop_server() { kill(x_->server_pid(), SIGSTOP); }
    void resume_server() { kill(x_->server_pid(), SIGCONT); }

    void tap_escape()
    {
        ASSERT_TRUE(seeker_->running()) << "the program ended before Escape was pressed" << how_it_ended(*seeker_);
        x_->focus(window_);
        x_->tap("Escape");
    }

    std::unique_ptr<XServer> x_;
    std::unique_ptr<Process> seeker_;
    unsigned long window_ = 0;
};

// Frame after frame, the window holds exactly what the raster core draws:
// every pushed image is filled where it differs from the canvas, whichever
// of the images in turn it is.
TEST_P(Push, ShowsTheRasterCoresFramesPixelForPixelAndMovesOn)
{
    ASSERT_NO_FATAL_FAILURE(start());
    Screenshot shot = shoot();
    long shown = shown_frame(shot, "first");
    ASSERT_GE(shown, 0);
    for (int i = 0; i < 5; ++i) {
        shot = shoot_after(shot);
        const long k = shown_frame(shot, "later-" + std::to_string(i), shown);
        ASSERT_GT(k, shown) << "after frame " << shown;
        shown = k;
    }
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

// The window's contents are cleared to red (which no frame draws), with
// exposures, while the program is stopped; once it runs again the whole
// frame comes back, though each frame pushes only what changed.
TEST_P(Push, AnExposedWindowIsRepaintedWhole)
{
    ASSERT_NO_FATAL_FAILURE(start());
    shoot();
    seeker_->signal(SIGSTOP);
    const long before = shown_frame(x_->grab(0, 0, 640, 480), "before");
    ASSERT_GE(before, 0);
    {
        Display* d = XOpenDisplay(x_->name().c_str());
        ASSERT_NE(d, nullptr);
        XSetWindowBackground(d, window_, DefaultVisual(d, DefaultScreen(d))->red_mask);
        XClearArea(d, window_, 0, 0, 0, 0, True);
        XSync(d, False);
        XCloseDisplay(d);
    }
    ASSERT_GT(foreign_pixels(x_->grab(0, 0, 640, 480)), 0) << "the picture was not lost: nothing here tests a repaint";
    seeker_->signal(SIGCONT);
    const auto give_up = Clock::now() + kHang;
    Screenshot shot = x_->grab(0, 0, 640, 480);
    while (foreign_pixels(shot) > 0 && Clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
        shot = x_->grab(0, 0, 640, 480);
    }
    if (foreign_pixels(shot) > 0) {
        const std::string path = output_path("never-repainted");
        write_png(path, shot.width, shot.height, shot.rgb);
        FAIL() << foreign_pixels(shot) << " pixels of the lost picture never came back (see " << path << ")";
    }
    EXPECT_GE(shown_frame(shot, "repainted"), before);
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

// A server that stops answering gets no pile of frames: the program sends
// the two frames whose images it fills in turn, then waits for the server
// as it always did, and carries on once the server answers again.
//
// The window's updates are counted (one drawing request a frame). From one
// look before the stop to one just after it, updates can be: the two frames
// in flight at the first look, the two sent while the server was stopped,
// and those the program can make while the server answers, one a 20 ms wait
// and one more. A second of stop with no bound would add some 50. A busy
// machine only makes the answering time longer, and with it the allowance.
TEST_P(Push, AStoppedServerGetsNoPileOfFramesAndTheProgramWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const long first = shown_frame(shoot(), "first");
    ASSERT_TRUE(x_->count_updates(window_)) << "the X server has no DAMAGE extension";
    const Clock::time_point looked = Clock::now();
    const long before = x_->check_updates();
    stop_server();
    const Clock::time_point stopped = Clock::now();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(seeker_->running()) << "the program ended while the server did not answer";
    const Clock::time_point resumed = Clock::now();
    resume_server();
    // Time for a pile, were there one, to reach the window before the look.
    std::this_thread::sleep_for(50ms);
    const long after = x_->check_updates();
    const Clock::time_point checked = Clock::now();

    const auto answering = (stopped - looked) + (checked - resumed);
    const long allowed = 2 + 2 + static_cast<long>(answering / 20ms) + 1;
    EXPECT_LE(after - before, allowed)
        << "the server got " << (after - before) << " frames over "
        << std::chrono::duration_cast<std::chrono::milliseconds>(checked - looked).count()
        << " ms, of which it answered during "
        << std::chrono::duration_cast<std::chrono::milliseconds>(answering).count()
        << " ms: frames piled up while it was stopped";

    const long later = shown_frame(shoot_after(x_->grab(0, 0, 640, 480)), "later", first);
    EXPECT_GT(later, first) << "the frames did not go on once the server answered";
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

// A server that stops answering for a while (a suspended machine, a server
// held in a debugger) costs the program nothing: it sleeps until the server
// answers, here through three stops of 1.5 s, and its frames go on once it
// does. Sleeping, the program takes a few ticks of CPU time over the stops; a
// program that spins while it waits takes most of them, and on a loaded
// machine still far more than the fifth allowed.
TEST_P(Push, AStoppedServerCostsTheProgramNoCPUAndItsFramesGoOnOnceItAnswers)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const long first = shown_frame(shoot(), "first");
    ASSERT_GE(first, 0);
    // Our own connection stays open, unused while the server is stopped.
    const StoppedCost cost = cost_while_display_stopped(x_->server_pid(), seeker_->pid(), 3, 1500ms, 300ms);
    ASSERT_EQ(cost.error, "");
    EXPECT_LT(cost.ticks, cost.stopped_ticks / 5)
        << "the program used " << cost.ticks << " ticks of CPU time while the server was stopped for "
        << cost.stopped.count() << " ms (" << cost.stopped_ticks << " ticks): it spins while it waits for the server";

    const long later = shown_frame(shoot_after(x_->grab(0, 0, 640, 480)), "later", first);
    EXPECT_GT(later, first) << "the frames did not go on once the server answered";
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

// Lost servers: killed while answering, and killed while stopped (the
// program then waits on it, its frames in flight). Either way one line and
// status 1, no hang.
TEST_P(Push, LosingTheServerEndsItWithOneLineAndStatus1)
{
    ASSERT_NO_FATAL_FAILURE(start());
    shoot();
    x_->kill_server();
    expect_lost_display(seeker_->wait(kHang));
}

TEST_P(Push, LosingTheServerWhileItIsStoppedEndsItWithOneLineAndStatus1)
{
    ASSERT_NO_FATAL_FAILURE(start());
    shoot();
    x_->close_connection();  // closing waits for the server: before it stops
    stop_server();
    std::this_thread::sleep_for(300ms);  // the program has sent what it may, and waits
    ASSERT_TRUE(seeker_->running()) << "the program ended while the server did not answer";
    x_->kill_server();
    expect_lost_display(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(Servers, Push,
                         ::testing::Values(ServerCase{"SharedMemoryDepth24", 24, SharedMemory::attached},
                                           ServerCase{"SharedMemoryDepth16", 16, SharedMemory::attached},
                                           ServerCase{"NoSharedMemoryDepth24", 24, SharedMemory::none},
                                           ServerCase{"NoSharedMemoryDepth16", 16, SharedMemory::none},
                                           // The program must learn of the refusal before its first push, or
                                           // Xlib ends it on the error: "BadAccess ... X_ShmAttach", status 1.
                                           ServerCase{"RefusedSharedMemoryDepth24", 24, SharedMemory::refused}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

// The SysV shared-memory segments that exist now, each with the pid of the
// process that made it (/proc/sysvipc/shm, columns shmid and cpid). Other
// tests' segments come and go meanwhile: only the creator tells ours.
std::vector<std::pair<int, int>> segments_and_creators()
{
    std::vector<std::pair<int, int>> found;
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream columns(line);
        long long key = 0;
        int id = -1;
        unsigned perms = 0;
        unsigned long long size = 0;
        int creator = -1;
        if (columns >> key >> id >> perms >> size >> creator) {
            found.emplace_back(id, creator);
        }
    }
    return found;
}

std::set<int> segment_ids()
{
    std::set<int> ids;
    for (const auto& [id, creator] : segments_and_creators()) {
        ids.insert(id);
    }
    return ids;
}

enum class Ending { escape, close_request, sigterm, sigint, lost_server };

struct EndingCase {
    const char* name;
    Ending ending;
    SharedMemory server;  // attached or refused: either way the program makes a segment
    friend void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }
};

class SharedMemorySegments : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override
    {
        std::vector<std::string> launcher;
        if (GetParam().server == SharedMemory::refused) {
            SEEKER_SKIP_UNLESS(an_ipc_namespace());
            launcher = {"unshare", "--ipc"};
        }
        x_ = std::make_unique<XServer>(1024, 768, 24, std::vector<std::string>{}, launcher);
        ASSERT_TRUE(x_->ok()) << "Xvfb could not be started";
        const SharedMemory found = what_the_server_does(x_->name());
        ASSERT_EQ(found, GetParam().server) << "the server " << name_of(found) << ": not as the case needs";
    }

    // The segments the program made, leaving out any that were there before it
    // started (made by an earlier process that had the same pid).
    std::set<int> programs_segments() const
    {
        std::set<int> ids;
        for (const auto& [id, creator] : segments_and_creators()) {
            if (creator == seeker_->pid() && earlier_.count(id) == 0) {
                ids.insert(id);
            }
        }
        return ids;
    }

    std::unique_ptr<XServer> x_;
    std::set<int> earlier_;
    std::unique_ptr<Process> seeker_;
};

// However the program ends, each segment it made goes once both the program
// and the server have let go of it: it was marked for removal as soon as the
// server had answered its attach, and one the server refused as well. One
// never marked stays until the machine restarts (1.2 MB each, two a run), so
// this waits only to catch a hang.
TEST_P(SharedMemorySegments, NoneOutlivesTheProgram)
{
    earlier_ = segment_ids();
    seeker_ = std::make_unique<Process>(seeker_command(), x_->environment());
    const unsigned long window = x_->wait_for_window("Seeker", kHang);
    ASSERT_NE(window, 0u) << "no window titled \"Seeker\" was shown" << how_it_ended(*seeker_);
    ASSERT_FALSE(all_black(x_->first_frame(kHang))) << "no frame was shown" << how_it_ended(*seeker_);
    // Where the server attaches them, the program holds its segments while it
    // runs (else nothing here tests their removal). One a server refused may
    // already be gone: the program gives it up at once, or at its end.
    const std::set<int> made = programs_segments();
    if (GetParam().server == SharedMemory::attached) {
        ASSERT_FALSE(made.empty()) << "the program made no shared-memory segment on a server that "
                                   << name_of(GetParam().server) << ": nothing here tests their removal";
    }

    switch (GetParam().ending) {
    case Ending::escape:
        x_->focus(window);
        x_->tap("Escape");
        expect_clean_exit(seeker_->wait(kHang));
        break;
    case Ending::close_request:
        x_->request_close(window);
        expect_clean_exit(seeker_->wait(kHang));
        break;
    case Ending::sigterm:
    case Ending::sigint: {
        const int sig = GetParam().ending == Ending::sigterm ? SIGTERM : SIGINT;
        seeker_->signal(sig);
        const ProcessResult r = seeker_->wait(kHang);
        EXPECT_FALSE(r.timed_out) << "signal " << sig << " was ignored";
        EXPECT_EQ(r.signal, sig) << "it did not die by signal " << sig;
        break;
    }
    case Ending::lost_server:
        x_->kill_server();
        expect_lost_display(seeker_->wait(kHang));
        break;
    }

    // Once the program's own pid may be reused, another process's segments
    // could count as its: the wait ends as soon as the program's are gone.
    std::set<int> left = programs_segments();
    for (const auto give_up = Clock::now() + kHang; !left.empty() && Clock::now() < give_up;
         left = programs_segments()) {
        std::this_thread::sleep_for(10ms);
    }
    std::ostringstream ids;
    for (const int id : left) {
        ids << " " << id;
        shmctl(id, IPC_RMID, nullptr);  // not to leave them on the machine: removed now
    }
    EXPECT_TRUE(left.empty()) << left.size() << " of the " << made.size()
                              << " shared-memory segments the program made outlived it by "
                              << std::chrono::duration_cast<std::chrono::seconds>(kHang).count()
                              << " s, never marked for removal (ids" << ids.str() << "; removed now)";
}

INSTANTIATE_TEST_SUITE_P(Endings, SharedMemorySegments,
                         ::testing::Values(EndingCase{"Escape", Ending::escape, SharedMemory::attached},
                                           EndingCase{"CloseRequest", Ending::close_request, SharedMemory::attached},
                                           EndingCase{"SIGTERM", Ending::sigterm, SharedMemory::attached},
                                           EndingCase{"SIGINT", Ending::sigint, SharedMemory::attached},
                                           EndingCase{"LostServer", Ending::lost_server, SharedMemory::attached},
                                           // The segment whose attach was refused, made all the same.
                                           EndingCase{"EscapeOnARefusingServer", Ending::escape,
                                                      SharedMemory::refused}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// A distant display: the program reaches its server through a TCP proxy on
// 127.0.0.1 that holds everything it forwards for `one_way` each way, so each
// request that needs a reply costs a round trip of twice that. Over TCP the
// program cannot share memory with the server: its pixels go in XPutImage,
// and each push is acknowledged by the server. No frame waits for a reply:
// the program fills two images in turn, so a push waits only for the
// acknowledgement of the frame two back. Its frames come every 20 ms while
// the round trip is within two frames, and two a round trip beyond that.
// A program that waits for a reply each frame (SDL's window surface syncs
// with the server after every update) gets at most one frame a round trip,
// whatever the machine: the proxy holds every reply that long.
//
// So frames must come on average faster than one every 4/5 of a round trip:
// one a round trip can never meet that, however quiet the machine, and the
// program's own pace (half a round trip) leaves a loaded machine 12 to 30 ms
// a frame of lateness before it could fail.
struct LinkCase {
    const char* name;
    std::chrono::milliseconds one_way;
    friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
};

class PushThroughADelayingLink : public ::testing::TestWithParam<LinkCase> {};

// The start through the link takes many round trips (seconds); waiting for
// it only catches a hang. The first frame then stays a while (SDL's own
// round trips over the window's first events), so frames are counted once
// they have moved past the first few, over this long.
constexpr auto kStartThroughTheLink = 2 * kHang;
constexpr long kFirstFew = 10;
constexpr auto kMeasured = 4s;

// The delaying proxy to the server `x`, delaying each direction by
// `one_way`. It takes a free port of 127.0.0.1 of its own (PORT 0) and says
// which; it reaches the server by its local socket. The display a program
// reaches the server at through it, or a fatal failure.
void start_delaying_proxy(XServer& x, std::chrono::milliseconds one_way, std::unique_ptr<Process>& proxy,
                          std::string& display)
{
    const std::string server_number = x.name().substr(1);
    proxy = std::make_unique<Process>(
        SEEKER_DELAY_PROXY, std::vector<std::string>{"0", "/tmp/.X11-unix/X" + server_number,
                                                     std::to_string(std::chrono::microseconds(one_way).count())});
    std::string said;
    const auto give_up = Clock::now() + kHang;
    while ((said = proxy->output_so_far()).find('\n') == std::string::npos && proxy->running() &&
           Clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(said.rfind("ready ", 0), 0u) << "the delaying proxy did not start: " << said << proxy->wait(kHang).err;
    const int port = std::stoi(said.substr(6));
    display = "127.0.0.1:" + std::to_string(port - 6000);
}

// The frame the server shows once the program's frames have moved past the
// first few (from the first frame, `first`, on); a fatal failure when they never do.
void wait_past_the_first_few(XServer& x, Process& seeker, const Screenshot& first, long& shown)
{
    shown = shown_frame(first, "first");
    const auto moving = Clock::now() + kStartThroughTheLink;
    while (shown >= 0 && shown < kFirstFew && seeker.running() && Clock::now() < moving) {
        std::this_thread::sleep_for(50ms);
        shown = shown_frame(x.grab(0, 0, 640, 480), "moving", shown);
    }
    ASSERT_GE(shown, kFirstFew) << "the frames never moved past the first few";
}

TEST_P(PushThroughADelayingLink, NoFrameWaitsForAReplyFromTheServer)
{
    SEEKER_SKIP_UNLESS(native_only::kPushWithoutReplies);
    const LinkCase& c = GetParam();
    XServer x;
    ASSERT_TRUE(x.ok()) << "Xvfb could not be started";
    std::unique_ptr<Process> proxy;
    EnvChanges env = x.environment();
    std::string display;
    ASSERT_NO_FATAL_FAILURE(start_delaying_proxy(x, c.one_way, proxy, display));
    env["DISPLAY"] = display;

    Process seeker(seeker_command(), env);
    // The window and the frames are watched on the server's own socket, never through the proxy.
    const unsigned long window = x.wait_for_window("Seeker", kStartThroughTheLink);
    ASSERT_NE(window, 0u) << "no window titled \"Seeker\" was shown through the link: " << proxy->wait(kHang).err;
    const Screenshot first = x.first_frame(kStartThroughTheLink);
    ASSERT_FALSE(all_black(first)) << "no frame was shown through the link";
    long shown = -1;
    ASSERT_NO_FATAL_FAILURE(wait_past_the_first_few(x, seeker, first, shown));

    const Screenshot start = x.grab(0, 0, 640, 480);
    const Clock::time_point started = Clock::now();
    std::this_thread::sleep_for(kMeasured);
    const Screenshot end = x.grab(0, 0, 640, 480);
    const Clock::time_point ended = Clock::now();
    const long from = shown_frame(start, "start", shown);
    const long to = shown_frame(end, "end", from);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);

    const auto round_trip = 2 * c.one_way;
    const auto pace = std::max<std::chrono::milliseconds>(20ms, round_trip / 2);
    const auto allowed = round_trip * 4 / 5;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ended - started);
    EXPECT_GE(to - from, elapsed / allowed)
        << "through a link with a " << round_trip.count() << " ms round trip, " << (to - from) << " frames in "
        << elapsed.count() << " ms (frames " << from << " to " << to << "): one every "
        << (to > from ? elapsed.count() / (to - from) : elapsed.count()) << " ms, slower than the " << allowed.count()
        << " ms allowed; two frames a round trip come every " << pace.count()
        << " ms, one a round trip no faster than every " << round_trip.count()
        << " ms: a frame waits for the server's reply";

    x.focus(window);
    x.tap("Escape");
    expect_clean_exit(seeker.wait(kHang));
}

// Round trips of two frames and of five: from two frames on, one frame a round
// trip is half the program's pace.
INSTANTIATE_TEST_SUITE_P(Links, PushThroughADelayingLink,
                         ::testing::Values(LinkCase{"RoundTripOfTwoFrames", 20ms},
                                           LinkCase{"RoundTripOfFiveFrames", 50ms}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seeker_test
