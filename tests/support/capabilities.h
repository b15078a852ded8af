// Test support: what a test needs of the program's backend or of this system, and the one way a test skips without it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "seeker_command.h"

namespace seeker_test {

// The backend the program under test was built with: the native pair (our own
// Wayland and X11 windows) or the portable SDL2 one. Where both do a thing but
// show or say it otherwise, a test chooses its expectation by this.
constexpr bool kNative = std::string_view(SEEKER_WINDOW_BACKEND) == "native";

// Something a test needs, whether this run has it, and why the test cannot
// run without it: the one line its skip prints.
struct Need {
    bool met;
    std::string reason;
};

// The reason of the first need not met; empty when every one is.
inline std::string first_unmet(std::initializer_list<Need> needs)
{
    for (const Need& need : needs) {
        if (!need.met) {
            return need.reason;
        }
    }
    return "";
}

// `need` where a case needs it, else nothing: for a table whose rows need more than others.
inline Need only_if(bool needed, const Need& need) { return needed ? need : Need{true, ""}; }

// Skips the running test (GTEST_SKIP) with the reason of the first of the
// given needs that is not met; a test states all it needs in this one place.
// In a fixture's SetUp it skips every test of the fixture.
#define SEEKER_SKIP_UNLESS(...)                                                                              \
    if (const std::string seeker_unmet_ = ::seeker_test::first_unmet({__VA_ARGS__}); !seeker_unmet_.empty()) \
    GTEST_SKIP() << seeker_unmet_

// What only the native pair does, each reason saying what SDL 2 does instead.
namespace native_only {

// The window's buffers drawn at the output's scale, whole or fractional, so no compositor scales them.
inline const Need kWaylandScale{kNative, "SDL 2 on Wayland draws at scale 1 and lets the compositor scale its window"};
// Its own two wl_shm buffers: damaged where they changed, pushed when the compositor asks for a frame, no GPU library.
inline const Need kWaylandBuffers{kNative,
                                  "SDL 2's window surface on Wayland is its OpenGL ES renderer: its buffers, their "
                                  "damage and their pace are SDL's"};
// Its own xdg-shell toplevel: the title, the desktop entry's app_id, one size, decorations chosen as the shell allows.
inline const Need kWaylandToplevel{kNative,
                                   "SDL 2 makes its own toplevel: its own app_id and size limits, and decorations it "
                                   "draws or asks libdecor's plugin for itself"};
// One registry and two round trips before the first frame.
inline const Need kWaylandStart{kNative, "SDL 2 makes its own registries and round trips"};
// Escape already down as the window takes the keyboard focus (the keys of wl_keyboard.enter).
inline const Need kKeysHeldAtFocus{kNative, "SDL 2 takes no key state from the keyboard's enter event"};
// Escape is the key the layout calls Escape, wherever the layout puts it.
inline const Need kEscapeByLayout{kNative,
                                  "SDL 2 takes Escape by the key's place, whatever the layout says: on Wayland by its "
                                  "scancode, on X11 from character keys alone (to it the key printed Esc is Escape)"};
// A compositor gone is a lost display: one line, status 1.
inline const Need kLostCompositor{kNative,
                                  "SDL 2 reports a compositor gone as a quit request, which SDL's API cannot tell from "
                                  "a close"};
// A compositor that a window cannot be shown on (no seat, output or xdg-shell) named in one line, never a crash.
inline const Need kCompositorShortfalls{kNative,
                                        "SDL 2's wayland driver meets a compositor's shortfalls itself (it crashes "
                                        "without a seat, and fails in lines of its own without an output or "
                                        "xdg-shell); asking the compositor first takes Wayland calls, which SDL's API "
                                        "lacks"};
// Escape from the X server's global key state, raw key events or the keyboard's state: seen whichever window has
// the focus, under another client's keyboard grab, and held before the start.
inline const Need kGlobalKeys{kNative,
                              "SDL has no global key state: Escape counts only while its own window has the keyboard "
                              "focus"};
// The window at the desktop's whole scale, from Xft.dpi in the X server's resources.
inline const Need kXftDpiScale{kNative, "SDL's window takes no scale from Xft.dpi"};
// The X11 push that never waits for the server's reply: two frames a round trip on a distant display.
inline const Need kPushWithoutReplies{kNative,
                                      "SDL's window surface waits for the server's reply to every update (one round "
                                      "trip a frame)"};
// The frames on every kind of X screen: the palette allocated in an 8-bit screen's colormap, 10 bits a channel.
inline const Need kEveryScreen{kNative,
                               "SDL's window surface does not show the frames on this screen: only the native window "
                               "allocates the palette in an 8-bit screen's colormap and converts to 10 bits a channel"};
// One line naming the palette's colours an X colormap has no room for.
inline const Need kColourShortfallsNamed{kNative, "SDL's window says nothing of its colours"};
// delay's one wait a frame, which a preloaded library can stop the program in.
inline const Need kOneWaitAFrame{kNative,
                                 "SDL waits its own way, in timed polls of its own: they do not mark one wait a frame"};

}  // namespace native_only

// The program started directly, with no launcher before it (an emulator, a
// root): only then does a library built for this machine and preloaded reach
// it, or can a tool such as valgrind run it. `reason` says what a launcher stops.
inline Need started_directly(
    const std::string& reason = "the program is started through a launcher, which would not load a preloaded library")
{
    return {seeker_runs_directly(), reason};
}

}  // namespace seeker_test
