#pragma once

// A simulator as a process of its own, so that the CPU time a benchmark measures is the program's.

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

// Runs `program` with `arguments` and waits for the line "<variable>=<value>" on its output, which
// says where it can be reached; the variable is set in this process's environment while the
// simulator runs.
class SimProcess {
public:
    SimProcess(const char* program, std::vector<const char*> arguments, std::string variable)
        : variable_(std::move(variable)) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        arguments.insert(arguments.begin(), program);
        arguments.push_back(nullptr);
        if (posix_spawn(&pid_, program, &actions, nullptr, const_cast<char**>(arguments.data()), environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        const std::string line = variable_ + "=";
        std::string output;
        char buffer[256];
        while (output.find(line) == std::string::npos || output.back() != '\n') {
            const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
            if (n <= 0) std::abort();
            output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        const std::size_t at = output.find(line) + line.size();
        value_ = output.substr(at, output.find('\n', at) - at);
        ::setenv(variable_.c_str(), value_.c_str(), 1);
    }
    virtual ~SimProcess() {
        ::unsetenv(variable_.c_str());
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& value() const { return value_; }

private:
    std::string variable_;
    std::string value_;
    pid_t pid_ = -1;
};

}  // namespace bench
