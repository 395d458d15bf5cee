#pragma once

// The simulated system stack as a process of its own (with its private bus daemon), so that the
// CPU time a benchmark measures is the program's.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

// bluez-sim with an R37 whose data characteristic streams `rate` notifications a second of `size`
// bytes once enabled, battery and charging `statusRate` a second each (0: on change only), on a
// private bus that it names in DBUS_SYSTEM_BUS_ADDRESS. Without
// `acquire` the stack refuses AcquireNotify, so notifications come as property changes.
class BluezSimProcess {
public:
    BluezSimProcess(const std::string& rate, bool acquire, const char* statusRate = "1", const char* size = "20") {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<const char*> argv{BLUEZ_SIM_PROGRAM, "--models", "r37",    "--rate", rate.c_str(),
                                      "--status-rate",   statusRate, "--size", size};
        if (!acquire) argv.push_back("--no-acquire");
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, BLUEZ_SIM_PROGRAM, &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        constexpr std::string_view kLine = "DBUS_SYSTEM_BUS_ADDRESS=";
        std::string output;
        char buffer[256];
        while (output.find(kLine) == std::string::npos || output.back() != '\n') {
            const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
            if (n <= 0) std::abort();
            output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        const std::size_t at = output.find(kLine) + kLine.size();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", output.substr(at, output.find('\n', at) - at).c_str(), 1);
    }
    ~BluezSimProcess() {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    BluezSimProcess(const BluezSimProcess&) = delete;
    BluezSimProcess& operator=(const BluezSimProcess&) = delete;

private:
    pid_t pid_ = -1;
};

}  // namespace bench
