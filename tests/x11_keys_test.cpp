// Escape on X11 as a user presses it, whichever window has the focus or grabs the keyboard: the real seeker on its own Xvfb, keys through XTEST.
//
// Two ways of knowing the key: the server's raw key events (XInput 2, the
// usual case), and the keyboard state asked for at each poll where there is
// no XInput 2 (a preloaded shim answers as such a server for SDL and the
// program alike: Xvfb cannot be started without the extension).
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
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

// How the program learns Escape's state.
enum class Source {
    raw_events,      // XInput 2 raw key events
    keyboard_state,  // no XInput 2: the server's keyboard state at each poll
};

enum class Focus {
    seekers_window,
    another_window,  // another client's window: only the global state or raw events can tell
    none,            // no window: key events go nowhere
    // Another client's window holds a keyboard grab (a game, a screen locker,
    // a remote-desktop client): every key event goes to it alone, and raw
    // events reach others only from XInput 2.1 on.
    grabbed_by_another_client,
};

enum class Press {
    held_before_start,       // down before the program starts, up once it has ended
    held_while_running,      // down once frames are shown, up once it has ended
    tapped,                  // down and up once frames are shown
    tapped_within_one_wait,  // down and up while the program is stopped: up again by its next poll
};

const char* name_of(Source s) { return s == Source::raw_events ? "raw key events" : "the keyboard state"; }

using Connection = seeker_test::XConnection;

class KeysOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x_.ok()) << "Xvfb could not be started";
        ASSERT_NE(control_.get(), nullptr);
        // A held key must reach the program as one press, never as a train
        // of repeated presses that a focused window would be sent anyway.
        XAutoRepeatOff(control_.get());
        XSync(control_.get(), False);
    }

    EnvChanges environment(Source source) const
    {
        EnvChanges env = x_.environment();
        if (source == Source::keyboard_state) {
            env["LD_PRELOAD"] = std::string(SEEKER_NO_XINPUT2);
            // An AddressSanitizer build wants its runtime first among preloaded libraries; the shim comes first here.
            std::string asan = "verify_asan_link_order=0";
            if (const char* given = std::getenv("ASAN_OPTIONS")) {
                asan = std::string(given) + ":" + asan;
            }
            env["ASAN_OPTIONS"] = asan;
        }
        return env;
    }

    // What a case with `source` needs: the keyboard state comes through a preloaded shim, which a launcher would not load.
    static Need to_learn_escape_from(Source source)
    {
        return only_if(source == Source::keyboard_state, started_directly());
    }

    void start(Source source)
    {
        seeker_ = std::make_unique<Process>(seeker_command(), environment(source));
        window_ = x_.wait_for_window("Seeker", kHang);
        ASSERT_NE(window_, 0u) << "no window titled \"Seeker\" was shown";
    }

    // The first frame is on the window: the loop polls the key.
    void wait_for_animation() { ASSERT_FALSE(all_black(x_.first_frame(kHang))) << "no frame was drawn"; }

    // Another client's window (the test's own connection, not the one that
    // sends the keys), away from the program's, mapped at once (override-redirect).
    Window another_window()
    {
        Display* d = control_.get();
        XSetWindowAttributes a{};
        a.override_redirect = True;
        const Window other = XCreateWindow(d, DefaultRootWindow(d), 700, 500, 200, 200, 0, CopyFromParent, InputOutput,
                                           CopyFromParent, CWOverrideRedirect, &a);
        XMapRaised(d, other);
        XSync(d, False);
        return other;
    }

    // Gives the keyboard focus as a window manager would, or lets another
    // client grab the keyboard as that client itself would.
    void give_focus(Focus focus)
    {
        Display* d = control_.get();
        switch (focus) {
        case Focus::seekers_window:
            x_.focus(window_);
            return;
        case Focus::another_window:
            XSetInputFocus(d, another_window(), RevertToNone, CurrentTime);
            break;
        case Focus::grabbed_by_another_client: {
            const Window other = another_window();
            XSetInputFocus(d, other, RevertToNone, CurrentTime);
            // Held until the test's connection closes.
            ASSERT_EQ(XGrabKeyboard(d, other, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess)
                << "the other client could not grab the keyboard";
            break;
        }
        case Focus::none:
            XSetInputFocus(d, None, RevertToNone, CurrentTime);
            break;
        }
        XSync(d, False);
    }

    XServer x_;
    Connection control_{x_.name()};
    std::unique_ptr<Process> seeker_;
    unsigned long window_ = 0;
};

struct EscapeCase {
    const char* name;
    Source source;
    Focus focus;
    Press press;
    friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class Escape : public KeysOnX, public ::testing::WithParamInterface<EscapeCase> {};

// However Escape comes, the program ends by itself with status 0 and says nothing.
TEST_P(Escape, EndsItWithStatus0)
{
    const EscapeCase& c = GetParam();
    SEEKER_SKIP_UNLESS(to_learn_escape_from(c.source),
                       only_if(c.focus != Focus::seekers_window, native_only::kGlobalKeys));
    if (c.press == Press::held_before_start) {
        give_focus(c.focus);
        x_.key_down("Escape");
        Process seeker(seeker_command(), environment(c.source));
        const ProcessResult r = seeker.wait(kHang);
        x_.key_up("Escape");
        expect_clean_exit(r);
        return;
    }
    ASSERT_NO_FATAL_FAILURE(start(c.source));
    ASSERT_NO_FATAL_FAILURE(wait_for_animation());
    ASSERT_NO_FATAL_FAILURE(give_focus(c.focus));
    ASSERT_TRUE(seeker_->running());
    switch (c.press) {
    case Press::held_while_running: {
        x_.key_down("Escape");
        const ProcessResult r = seeker_->wait(kHang);
        x_.key_up("Escape");
        expect_clean_exit(r);
        return;
    }
    case Press::tapped:
        x_.tap("Escape");
        break;
    case Press::tapped_within_one_wait:
        seeker_->signal(SIGSTOP);
        x_.tap("Escape");
        seeker_->signal(SIGCONT);
        break;
    case Press::held_before_start:
        break;
    }
    expect_clean_exit(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(
    Presses, Escape,
    ::testing::Values(
        // Raw key events: every press counts, whichever window has the focus.
        EscapeCase{"RawHeldBeforeStartWithNoFocus", Source::raw_events, Focus::none, Press::held_before_start},
        EscapeCase{"RawHeldBeforeStartInAnotherWindow", Source::raw_events, Focus::another_window,
                   Press::held_before_start},
        EscapeCase{"RawHeldInAnotherWindow", Source::raw_events, Focus::another_window, Press::held_while_running},
        EscapeCase{"RawTappedInItsWindow", Source::raw_events, Focus::seekers_window, Press::tapped},
        EscapeCase{"RawTappedInAnotherWindow", Source::raw_events, Focus::another_window, Press::tapped},
        EscapeCase{"RawTappedWithNoFocus", Source::raw_events, Focus::none, Press::tapped},
        EscapeCase{"RawTappedWithinOneWaitInItsWindow", Source::raw_events, Focus::seekers_window,
                   Press::tapped_within_one_wait},
        EscapeCase{"RawTappedWithinOneWaitInAnotherWindow", Source::raw_events, Focus::another_window,
                   Press::tapped_within_one_wait},
        // Under another client's keyboard grab: the key state is global all the same.
        EscapeCase{"RawHeldUnderAnotherClientsKeyboardGrab", Source::raw_events, Focus::grabbed_by_another_client,
                   Press::held_while_running},
        EscapeCase{"RawTappedUnderAnotherClientsKeyboardGrab", Source::raw_events, Focus::grabbed_by_another_client,
                   Press::tapped},
        EscapeCase{"RawTappedWithinOneWaitUnderAnotherClientsKeyboardGrab", Source::raw_events,
                   Focus::grabbed_by_another_client, Press::tapped_within_one_wait},
        // Without them: a held key, wherever the focus is; a tap, through the window's own key event.
        EscapeCase{"StateHeldBeforeStartWithNoFocus", Source::keyboard_state, Focus::none, Press::held_before_start},
        EscapeCase{"StateHeldInAnotherWindow", Source::keyboard_state, Focus::another_window,
                   Press::held_while_running},
        EscapeCase{"StateTappedInItsWindow", Source::keyboard_state, Focus::seekers_window, Press::tapped},
        EscapeCase{"StateTappedWithinOneWaitInItsWindow", Source::keyboard_state, Focus::seekers_window,
                   Press::tapped_within_one_wait},
        EscapeCase{"StateHeldUnderAnotherClientsKeyboardGrab", Source::keyboard_state, Focus::grabbed_by_another_client,
                   Press::held_while_running}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// The keyboard state sees a key only while it is down: a tap while another
// window has the focus, which only raw key events report, goes unseen. So
// the cases above that name it do run without raw key events. The tap is
// atomic for the program: a plain one's press could fall across one of its
// polls, and the key be found down.
TEST_F(KeysOnX, WithoutRawEventsATapInAnotherWindowGoesUnseen)
{
    SEEKER_SKIP_UNLESS(to_learn_escape_from(Source::keyboard_state), native_only::kGlobalKeys);
    ASSERT_NO_FATAL_FAILURE(start(Source::keyboard_state));
    ASSERT_NO_FATAL_FAILURE(wait_for_animation());
    give_focus(Focus::another_window);
    x_.tap_atomically("Escape");
    std::this_thread::sleep_for(200ms);  // ten polls
    ASSERT_TRUE(seeker_->running()) << "the tap was seen: the program has raw key events after all";
    x_.key_down("Escape");
    const ProcessResult r = seeker_->wait(kHang);
    x_.key_up("Escape");
    expect_clean_exit(r);
}

// Keys a user might press instead of Escape: letters (x is Escape's number
// as an SDL scancode), digits, editing and function keys, arrows, modifiers.
constexpr const char* kOtherKeys[] = {"x",  "q",      "a",     "1",    "space", "Return",  "BackSpace", "Tab",  "grave",
                                      "F1", "Delete", "Pause", "Left", "Up",    "Shift_L", "Control_L", "Alt_L"};

struct OtherKeysCase {
    const char* name;
    Source source;
    Focus focus;
    friend void PrintTo(const OtherKeysCase& c, std::ostream* os) { *os << c.name; }
};

class OtherKeys : public KeysOnX, public ::testing::WithParamInterface<OtherKeysCase> {};

// Nothing but Escape is read: other keys, tapped or held across several
// polls, leave the program running and its frames advancing; Escape, held,
// still ends it.
TEST_P(OtherKeys, TappedOrHeldChangeNothing)
{
    const OtherKeysCase& c = GetParam();
    SEEKER_SKIP_UNLESS(to_learn_escape_from(c.source));
    ASSERT_NO_FATAL_FAILURE(start(c.source));
    ASSERT_NO_FATAL_FAILURE(wait_for_animation());
    const long before = shown_frame(x_.grab(0, 0, 640, 480), "before");
    ASSERT_NO_FATAL_FAILURE(give_focus(c.focus));
    for (const char* key : kOtherKeys) {
        ASSERT_TRUE(x_.has_key(key)) << "the keyboard has no " << key << " key";
        x_.tap(key);
        std::this_thread::sleep_for(60ms);  // three polls
        ASSERT_TRUE(seeker_->running()) << key << ", tapped, ended the program (" << name_of(c.source) << ")";
    }
    for (const char* key : kOtherKeys) {
        x_.key_down(key);
        std::this_thread::sleep_for(60ms);
        x_.key_up(key);
        ASSERT_TRUE(seeker_->running()) << key << ", held, ended the program (" << name_of(c.source) << ")";
    }
    const long after = shown_frame(x_.grab(0, 0, 640, 480), "after", before);
    EXPECT_GT(after, before) << "the frames stopped at " << before;
    if (!kNative) {
        x_.focus(window_);  // where SDL can hear Escape
    }
    x_.key_down("Escape");
    const ProcessResult r = seeker_->wait(kHang);
    x_.key_up("Escape");
    expect_clean_exit(r);
}

INSTANTIATE_TEST_SUITE_P(
    Focuses, OtherKeys,
    ::testing::Values(OtherKeysCase{"RawInItsWindow", Source::raw_events, Focus::seekers_window},
                      OtherKeysCase{"RawInAnotherWindow", Source::raw_events, Focus::another_window},
                      OtherKeysCase{"StateInItsWindow", Source::keyboard_state, Focus::seekers_window},
                      OtherKeysCase{"StateInAnotherWindow", Source::keyboard_state, Focus::another_window}),
    [](const ::testing::TestParamInfo<OtherKeysCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seeker_test
