// What every backend says and answers alike: the line when no window opens, the displays it was given, Escape's bits.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace bgi {

// The one line on stderr, newline included, when no window can be opened.
inline std::string cannot_open_line(const std::string& why)
{
    return "seeker: the graphics window could not be opened: " + why + "\n";
}

// Why no display answered, naming the variables in the order the backend
// tries their displays: "neither ... nor ... is set" when none is set, else
// each one set, "nothing answers at WAYLAND_DISPLAY=wayland-0 or DISPLAY=:0".
inline std::string no_display(std::initializer_list<const char*> tried)
{
    std::string given;
    std::string names;
    for (const char* name : tried) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            given += (given.empty() ? "" : " or ") + std::string(name) + "=" + value;
        }
        names += (names.empty() ? "neither " : " nor ") + std::string(name);
    }
    if (given.empty()) {
        return "no display is available (" + names + " is set)";
    }
    return "no display is available (nothing answers at " + given + ")";
}

// GetAsyncKeyState's answer: the high bit while the key is down, the low
// bit when it was pressed since the previous poll.
inline short key_state(bool down, bool pressed_since)
{
    return static_cast<short>((down ? 0x8000u : 0u) | (pressed_since ? 0x0001u : 0u));
}

}  // namespace bgi
