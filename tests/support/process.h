// Test support: run a program as a child process with chosen arguments and environment, and collect what it did.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace seeker_test {

struct ProcessResult {
    bool exited = false;     // ended through exit(); otherwise killed by a signal
    int exit_status = -1;    // valid when exited
    int signal = 0;          // valid when !exited
    bool timed_out = false;  // killed by us after the timeout
    std::string out;         // everything written to stdout
    std::string err;         // everything written to stderr
};

// Changes to the child's environment: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A command line: the program's absolute path, then its arguments.
using Command = std::vector<std::string>;

// A running child whose stdout and stderr go to temporary files.
class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env = {});
    explicit Process(const Command& command, const EnvChanges& env = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int pid() const { return pid_; }
    bool running();
    // Waits up to `timeout` for the child to end; past it the child is killed
    // (SIGKILL) and timed_out is set. Only catches hangs: never a timing check.
    ProcessResult wait(std::chrono::milliseconds timeout);
    void signal(int sig);
    // What the child has written to stdout so far (all of it once it has ended).
    std::string output_so_far() const;
    // The same of stderr.
    std::string error_so_far() const;

private:
    int pid_ = -1;
    std::string out_path_;
    std::string err_path_;
    bool reaped_ = false;
    int status_ = 0;
};

// Runs to completion.
ProcessResult run(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env,
                  std::chrono::milliseconds timeout);
ProcessResult run(const Command& command, const EnvChanges& env, std::chrono::milliseconds timeout);

std::string read_file(const std::string& path);

}  // namespace seeker_test
