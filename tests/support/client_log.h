// Test support: the program's own protocol log (libwayland's WAYLAND_DEBUG=client on its stderr), read as it grows.
#pragma once

#include <chrono>
#include <optional>
#include <regex>
#include <string>

#include "process.h"

namespace seeker_test {

// The environment change that makes libwayland log every request and event
// of the program to its stderr. libwayland writes an object as interface@id,
// from 1.22 on as interface#id, so patterns say [@#]; requests read "-> ".
inline constexpr char kClientLog[] = "WAYLAND_DEBUG";
inline constexpr char kClientLogValue[] = "client";

// A line of libwayland's own log: a time stamp in brackets.
bool is_protocol_line(const std::string& line);

// The whole lines of `log` from byte `from` on that match `pattern`.
int count_lines(const std::string& log, const std::regex& pattern, std::size_t from = 0);

// The byte just past the first whole line of `log` from byte `from` on that
// matches `pattern`; std::string::npos when none does.
std::size_t after_first(const std::string& log, const std::regex& pattern, std::size_t from = 0);

// Waits until the program's stderr holds at least `count` whole lines that
// match `pattern` from byte `from` on, and returns it as read then; nullopt
// when the program ends first or `timeout` (which only catches hangs) passes.
std::optional<std::string> wait_for_lines(Process& program, const std::regex& pattern, int count, std::size_t from,
                                          std::chrono::milliseconds timeout);

}  // namespace seeker_test
