// Test support: what a surface was given, one step a request or event ("scale 2", "buffer 1280x960"), as the protocol-log tests read it.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace seeker_test {

using Steps = std::vector<std::string>;

// Whether `history` holds `steps` in this order, others between them or not.
inline bool holds(const Steps& history, const Steps& steps)
{
    auto at = history.begin();
    for (const std::string& step : steps) {
        at = std::find(at, history.end(), step);
        if (at == history.end()) {
            return false;
        }
    }
    return true;
}

// The last step of `history` that starts with `prefix`; empty when none does.
inline std::string last_step(const Steps& history, const std::string& prefix)
{
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->rfind(prefix, 0) == 0) {
            return *it;
        }
    }
    return "";
}

// As the messages show it: a run of one step as "[buffer 1280x960] x37".
inline std::string shown(const Steps& history)
{
    std::ostringstream seen;
    for (auto it = history.begin(); it != history.end();) {
        const auto next = std::find_if(it, history.end(), [it](const std::string& step) { return step != *it; });
        seen << " [" << *it << "]";
        if (next - it > 1) {
            seen << " x" << (next - it);
        }
        it = next;
    }
    return seen.str();
}

}  // namespace seeker_test
