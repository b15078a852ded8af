// Test support: child processes with captured output and a hang-catching timeout.
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable; the constructor copies the parent's
// environment from it.
extern char** environ;

namespace seeker_test {

namespace {

// mkstemp creates the file as well as choosing its name. The descriptor is closed and only the
// name kept, so the file stays until ~Process unlinks it.
std::string temp_path(const char* tag)
{
    std::string pattern = std::string("/tmp/seeker-test-") + tag + "-XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable, zero-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    close(fd);
    return buf.data();
}

}  // namespace

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Process::Process(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env)
    : out_path_(temp_path("out")), err_path_(temp_path("err"))
{
    // Build argv and envp before forking: the child only calls async-signal-safe functions.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Every variable named in `env` is dropped here, whether it is to be changed or removed.
        // The loop below adds back only those with a value, so no name appears twice through a
        // change.
        if (env.find(name) == env.end()) {
            env_strings.push_back(entry);
        }
    }
    for (const auto& [name, value] : env) {
        if (value) {
            env_strings.push_back(name + "=" + *value);
        }
    }
    std::vector<char*> envp;
    // The pointers refer into env_strings, which must be complete by now: adding another string
    // could move the earlier ones.
    for (auto& s : env_strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    // The child needs these files only as descriptors 0 to 2. dup2 copies do not inherit
    // O_CLOEXEC, so they survive execve while the originals close.
    const int out_fd = open(out_path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int err_fd = open(err_path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // The child leads its own process group, so a Ctrl-C at the terminal does not reach it
        // along with the tests.
        setpgid(0, 0);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; the caller sees exit status 127.
        _exit(127);
    }
    close(out_fd);
    close(err_fd);
    close(in_fd);
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
}

Process::Process(const Command& command, const EnvChanges& env)
    : Process(command.at(0), std::vector<std::string>(command.begin() + 1, command.end()), env)
{}

Process::~Process()
{
    // A child not yet reaped is killed and collected, so neither a running process nor a zombie
    // outlives the object.
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
}

bool Process::running()
{
    if (reaped_) {
        return false;
    }
    // With WNOHANG, waitpid returns 0 while the child still runs. Once it has collected the child,
    // the status stays in status_ for wait(), and reaped_ prevents a second collection.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

void Process::signal(int sig)
{
    // After reaping, the system may give the same process ID to another process, so nothing is
    // sent any more.
    if (!reaped_) {
        kill(pid_, sig);
    }
}

std::string Process::output_so_far() const { return read_file(out_path_); }

std::string Process::error_so_far() const { return read_file(err_path_); }

ProcessResult Process::wait(std::chrono::milliseconds timeout)
{
    ProcessResult r;
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    // Polls every 5 ms. Past the deadline the blocking waitpid collects the killed child, so
    // status_ is set on both ways out of the loop.
    while (running()) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            reaped_ = true;
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child killed by the timeout gives exited false, exit_status -1 and signal 9.
    r.exited = WIFEXITED(status_);
    r.exit_status = r.exited ? WEXITSTATUS(status_) : -1;
    r.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    // Read only after the child has been reaped, so its own output is complete.
    r.out = read_file(out_path_);
    r.err = read_file(err_path_);
    return r;
}

ProcessResult run(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env,
                  std::chrono::milliseconds timeout)
{
    Process p(program, args, env);
    // The result holds copies of the output, so it stays valid when p's destructor removes the
    // files.
    return p.wait(timeout);
}

ProcessResult run(const Command& command, const EnvChanges& env, std::chrono::milliseconds timeout)
{
    Process p(command, env);
    return p.wait(timeout);
}

}  // namespace seeker_test
