/*
 * Reads --at options and then runs a single loop that waits with poll on a signalfd for SIGINT and
 * SIGTERM and on standard input. The poll timeout comes from the next scheduled command. Each wake
 * handles a stop signal first, then whole input lines, then every scheduled command now due, all
 * through the same apply callback.
 */
#include "tools/sim-devices/command_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "tools/sim-devices/options.h"

namespace simdevices {

bool ParseScheduled(std::string_view value, std::vector<ScheduledCommand>& scheduled) {
    const size_t space = value.find(' ');
    double seconds = 0;
    // "2.5 press a" gives 2.5 seconds and the command "press a". The range test is written negated
    // so that NaN, which fails every comparison, is rejected too.
    if (space == std::string_view::npos || !ParseNumber(value.substr(0, space), seconds) ||
        !(seconds >= 0 && seconds <= 1e6))
        return false;
    scheduled.emplace_back(seconds, std::string(value.substr(space + 1)));
    return true;
}

void RunCommands(std::vector<ScheduledCommand> scheduled, const std::function<std::string(std::string_view)>& apply) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // A failed signalfd gives -1, and poll skips negative descriptors.
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);
    // In the background of an interactive shell, reading the terminal fails instead of stopping us.
    signal(SIGTTIN, SIG_IGN);

    const auto say = [&](std::string_view command) {
        const std::string said = apply(command);
        if (!said.empty()) std::fprintf(stderr, "%s\n", said.c_str());
    };
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // stable_sort keeps commands with equal times in the order they were given.
    std::stable_sort(scheduled.begin(), scheduled.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t nextScheduled = 0;
    bool readInput = true;
    std::string input;
    for (;;) {
        int timeout = -1;
        if (nextScheduled < scheduled.size()) {
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(scheduled[nextScheduled].first));
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
            // The 60000 ms cap keeps the count within int. A command due in 90 s makes the loop
            // wait 60 s, then recompute the 30 s still left.
            timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, 60000));
        }
        // While readInput is false the descriptor is -1, so poll stops watching standard input.
        pollfd fds[2] = {{signals, POLLIN, 0}, {readInput ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        // Checked before the input, so a stop signal wins over a line that arrives with it.
        if (fds[0].revents != 0) break;
        if (fds[1].revents != 0) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                // End of input, or a shell's background: the simulator just goes on.
                readInput = got < 0 && errno == EINTR;
            } else {
                input.append(buffer, static_cast<size_t>(got));
                // A partial line waits in input until its newline: with "a\nb" buffered, a runs
                // and b stays.
                for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1))
                    say(std::string_view(input).substr(0, end));
            }
        }
        // Runs every command now due, so a late wake catches up on several at once.
        while (nextScheduled < scheduled.size() &&
               Clock::now() - start >= std::chrono::duration<double>(scheduled[nextScheduled].first))
            say(scheduled[nextScheduled++].second);
    }
    if (signals >= 0) close(signals);
}

}  // namespace simdevices
