// Escape on X11 under a keyboard layout that moves it (setxkbmap -option caps:swapescape): the layout's Escape ends the program, the key printed Esc does not.
//
// A user who swapped Escape and Caps Lock presses the key where Caps Lock is
// printed to mean Escape, and the Esc key at the top-left now locks the
// capitals. The program must go by the layout's keysyms, whichever key sends
// them, with raw key events and with the keyboard state polled where there is
// no XInput 2 (a preloaded shim answers as such a server), also when the
// layout changes while it runs.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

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

// How the program learns Escape's state.
enum class Source {
    raw_events,      // XInput 2 raw key events
    keyboard_state,  // no XInput 2: the server's keyboard state at each poll
};

struct LayoutCase {
    const char* name;
    Source source;
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

KeyCode keycode_of(Display* d, KeySym sym) { return XKeysymToKeycode(d, sym); }

// An Xvfb whose layout is swapped (Escape and Caps Lock) by swap_layout(), before the program starts or while it runs.
class SwappableLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x_.ok()) << "Xvfb could not be started";
        {
            const XConnection before(x_.name());
            ASSERT_NE(before.get(), nullptr);
            printed_escape_ = keycode_of(before.get(), XK_Escape);
        }
        ASSERT_NE(printed_escape_, 0) << "the server's keyboard has no Escape";
    }

    // Swaps Escape and Caps Lock as a user does, and opens the connection
    // that presses the keys, which reads the layout as it now is.
    void swap_layout()
    {
        const ProcessResult r = run(SEEKER_SETXKBMAP, {"-display", x_.name(), "-option", "caps:swapescape"}, {}, kHang);
        ASSERT_TRUE(r.exited && r.exit_status == 0) << "setxkbmap failed (status " << r.exit_status << "): " << r.err;
        // A connection made after the change reads the layout as it now is.
        keys_ = std::make_unique<XConnection>(x_.name());
        ASSERT_NE(keys_->get(), nullptr);
        XAutoRepeatOff(keys_->get());  // a held key reaches the program as one press
        layouts_escape_ = keycode_of(keys_->get(), XK_Escape);
        ASSERT_NE(layouts_escape_, 0) << "the layout gives no key Escape";
        ASSERT_NE(layouts_escape_, printed_escape_) << "setxkbmap did not move Escape";
        ASSERT_EQ(XkbKeycodeToKeysym(keys_->get(), printed_escape_, 0, 0), static_cast<KeySym>(XK_Caps_Lock))
            << "the key printed Esc is not Caps Lock in the swapped layout";
    }

    EnvChanges environment() const
    {
        EnvChanges env = x_.environment();
        if (GetParam().source == Source::keyboard_state) {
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

    // Under the swapped layout, on a program started at `first` (frame
    // `k1`): the key printed Esc leaves it running and its frames going on;
    // the key that gives Escape ends it with status 0, and nothing printed.
    void expect_only_the_layouts_escape_ends_it(Process& seeker, const Screenshot& first, long k1)
    {
        hold(printed_escape_);
        std::this_thread::sleep_for(60ms);  // three more polls
        ASSERT_TRUE(seeker.running()) << "the key printed Esc (Caps Lock in this layout) ended the program";
        Screenshot later = x_.grab(0, 0, 640, 480);
        for (const auto give_up = Clock::now() + kHang; later.rgb == first.rgb && Clock::now() < give_up;) {
            std::this_thread::sleep_for(10ms);
            later = x_.grab(0, 0, 640, 480);
        }
        EXPECT_GT(shown_frame(later, "after_the_printed_esc", k1), k1) << "the frames stopped";
        ASSERT_TRUE(seeker.running()) << "the key printed Esc (Caps Lock in this layout) ended the program";

        hold(layouts_escape_);
        expect_clean_exit(seeker.wait(kHang));
    }

    // The program's window and the frame it showed first (k1 its number), then
    // the window focused: SDL sees keys only in its own window.
    void first_frame_then_focus(Screenshot& first, long& k1)
    {
        const unsigned long window = x_.wait_for_window("Seeker", kHang);
        ASSERT_NE(window, 0u) << "no window titled \"Seeker\" was shown";
        first = x_.first_frame(kHang);
        k1 = shown_frame(first, "before");
        ASSERT_GE(k1, 0);
        x_.focus(window);
    }

    // The key down across three polls, then up: seen whether the program
    // reads raw events or polls the keyboard's state.
    void hold(KeyCode key)
    {
        XTestFakeKeyEvent(keys_->get(), key, True, CurrentTime);
        XSync(keys_->get(), False);
        std::this_thread::sleep_for(60ms);
        XTestFakeKeyEvent(keys_->get(), key, False, CurrentTime);
        XSync(keys_->get(), False);
    }

    XServer x_;
    std::unique_ptr<XConnection> keys_;
    KeyCode printed_escape_ = 0;  // the key printed Esc: Escape in the server's first layout
    KeyCode layouts_escape_ = 0;  // the key the swapped layout gives Escape: the one printed Caps Lock
};

class UnderASwappedLayout : public SwappableLayout {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SwappableLayout::SetUp());
        ASSERT_NO_FATAL_FAILURE(swap_layout());
    }
};

// Started under the swapped layout, as a user's session has it.
TEST_P(UnderASwappedLayout, TheLayoutsEscapeEndsItAndTheKeyPrintedEscDoesNot)
{
    SEEKER_SKIP_UNLESS(native_only::kEscapeByLayout,
                       only_if(GetParam().source == Source::keyboard_state, started_directly()));
    Process seeker(seeker_command(), environment());
    Screenshot first;
    long k1 = -1;
    ASSERT_NO_FATAL_FAILURE(first_frame_then_focus(first, k1));
    expect_only_the_layouts_escape_ends_it(seeker, first, k1);
}

using LayoutSwappedWhileItRuns = SwappableLayout;

// Started under the server's first layout, where the key printed Esc is
// Escape, then swapped while the program runs, as setxkbmap in a session
// does: the program follows the server's new keyboard map. The keys come
// after setxkbmap has ended, so the server told the program of the new map
// before any of them.
TEST_P(LayoutSwappedWhileItRuns, TheNewLayoutsEscapeEndsItAndTheKeyPrintedEscNoLonger)
{
    SEEKER_SKIP_UNLESS(native_only::kEscapeByLayout,
                       only_if(GetParam().source == Source::keyboard_state, started_directly()));
    Process seeker(seeker_command(), environment());
    Screenshot first;
    long k1 = -1;
    ASSERT_NO_FATAL_FAILURE(first_frame_then_focus(first, k1));
    ASSERT_NO_FATAL_FAILURE(swap_layout());
    ASSERT_TRUE(seeker.running()) << "the program ended as the layout changed: " << seeker.wait(kHang).err;
    expect_only_the_layouts_escape_ends_it(seeker, first, k1);
}

const auto kSources = ::testing::Values(LayoutCase{"RawKeyEvents", Source::raw_events},
                                        LayoutCase{"TheKeyboardState", Source::keyboard_state});
const auto kSourceName = [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; };

INSTANTIATE_TEST_SUITE_P(Sources, UnderASwappedLayout, kSources, kSourceName);
INSTANTIATE_TEST_SUITE_P(Sources, LayoutSwappedWhileItRuns, kSources, kSourceName);

}  // namespace
}  // namespace seeker_test
