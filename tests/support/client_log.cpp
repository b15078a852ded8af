// Test support: counting and waiting for lines of the program's own protocol log.
#include "client_log.h"

#include <thread>

namespace seeker_test {

bool is_protocol_line(const std::string& line)
{
    // libwayland stamps a line with milliseconds since some start ("[ 1234.567]"),
    // or from 1.24 on with the wall clock ("[06:50:11.294704]").
    static const std::regex stamp(R"(^\[\s*[\d:]+\.\d+\] .*)");
    return std::regex_match(line, stamp);
}

namespace {

// Calls `found` with the end of each whole line from byte `from` on that
// matches `pattern` (only whole lines: the last may still be being written)
// until it returns false.
template <typename Found>
void each_match(const std::string& log, const std::regex& pattern, std::size_t from, Found&& found)
{
    std::size_t at = from;
    for (std::size_t end; at < log.size() && (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        if (std::regex_search(log.begin() + static_cast<std::ptrdiff_t>(at),
                              log.begin() + static_cast<std::ptrdiff_t>(end), pattern) &&
            !found(end)) {
            return;
        }
    }
}

}  // namespace

int count_lines(const std::string& log, const std::regex& pattern, std::size_t from)
{
    int count = 0;
    each_match(log, pattern, from, [&count](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::size_t after_first(const std::string& log, const std::regex& pattern, std::size_t from)
{
    std::size_t after = std::string::npos;
    each_match(log, pattern, from, [&after](std::size_t end) {
        after = end + 1;
        return false;
    });
    return after;
}

std::optional<std::string> wait_for_lines(Process& program, const std::regex& pattern, int count, std::size_t from,
                                          std::chrono::milliseconds timeout)
{
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Read before asking whether it runs: lines written just before it ended still count.
        const bool running = program.running();
        std::string log = program.error_so_far();
        if (count_lines(log, pattern, from) >= count) {
            return log;
        }
        if (!running || std::chrono::steady_clock::now() > give_up) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace seeker_test
