// Test support: the seeker under test's command line, as the build was configured (SEEKER_TEST_PROGRAM).
#include "seeker_command.h"

#include <iterator>

namespace seeker_test {

namespace {

// Generated at configure time: one string literal a word, the program last.
const char* const kCommand[] = {
#include "seeker_command.inc"
};

}  // namespace

Command seeker_command(const std::vector<std::string>& args)
{
    Command command(std::begin(kCommand), std::end(kCommand));
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

bool seeker_runs_directly() { return std::size(kCommand) == 1; }

}  // namespace seeker_test
