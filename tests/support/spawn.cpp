/*
 * Starts a program the way a shell would, whatever the test runner has done to its own signals and
 * standard streams. SpawnAsFromShell builds the descriptor actions and the spawn attributes, turns
 * the program name, arguments and environment into the null-terminated pointer arrays posix_spawn
 * takes, and releases both structures after the call.
 */
#include "tests/support/spawn.h"

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace testsupport {
namespace {

// The pointers refer into `strings`, which must outlive every use of the result. The non-const
// reference gives mutable char* data.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t SpawnAsFromShell(const std::string& program, const std::vector<std::string>& arguments,
                       std::vector<std::string> environment, int in, int out, int err, int& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative `in` gives the child /dev/null to read from rather than the test's own stdin.
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // These three return to their default action in the child even if the runner ignores or
    // catches them.
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags, posix_spawn ignores the mask and default set above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> strings{program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = Pointers(strings);
    std::vector<char*> envp = Pointers(environment);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno, so that value is passed on to
    // the caller.
    error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

}  // namespace testsupport
