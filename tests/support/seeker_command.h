// Test support: the command line that starts the seeker under test, directly or through a launcher.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace seeker_test {

// The seeker under test with `args` after it. By default that is the program
// built beside the tests; a build configured with SEEKER_TEST_PROGRAM starts
// another one, possibly through a launcher (qemu-user for a foreign
// architecture, chroot for an installed package), whose words come first.
// Either way the process started is the program's own: signals sent to it
// reach the program, and its exit status is the program's.
Command seeker_command(const std::vector<std::string>& args = {});

// True when the command is the program alone, with no launcher before it:
// only then can a tool such as valgrind be put in front of it.
bool seeker_runs_directly();

}  // namespace seeker_test
