/*
 * Runs the simulator as a separate process and checks its command line from outside. Start forks
 * and execs the built program with its stdout on a pipe and its stderr discarded, Line reads what
 * it prints one line at a time, and Status reaps the child and gives its exit code. One test uses
 * the port the program prints, then stops it with SIGTERM; the other expects exit status 2 for
 * each bad option list.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/sim/sim_fixture.h"

namespace {

// Starts the program with its output on a pipe; returns its process id.
pid_t Start(const std::vector<std::string>& arguments, FILE** output) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        freopen("/dev/null", "w", stderr);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> argv = {const_cast<char*>(BLED112_SIM_PROGRAM)};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(BLED112_SIM_PROGRAM, argv.data());
        // Reached only when execv fails; _exit leaves the copied stdio buffers of the parent
        // unflushed.
        _exit(127);
    }
    // Closing the parent's copy of the write end lets Line see end of file once the child exits,
    // instead of blocking.
    close(pipe_fds[1]);
    *output = fdopen(pipe_fds[0], "r");
    return child;
}

std::string Line(FILE* output) {
    char line[512] = {};
    if (fgets(line, sizeof line, output) == nullptr) return {};
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

int Status(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, so a test expecting 0 or 2 fails when the program was
    // killed rather than exiting on its own.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimProgram, PrintsItsPortServesItAndStopsOnSigterm) {
    FILE* output = nullptr;
    const pid_t child = Start({"--models", "r37", "--rate", "50", "--size", "8"}, &output);
    ASSERT_GT(child, 0);
    // The first line is the port path; the second must repeat that path as the value of
    // VONDREL_BLED112_PORTS.
    const std::string path = Line(output);
    EXPECT_EQ(Line(output), "VONDREL_BLED112_PORTS=" + path);
    {
        BgapiClient host(path);
        EXPECT_TRUE(host.Command(ids::kHello, {}));
        ASSERT_TRUE(host.Command(ids::kConnectDirect,
                                 Join({Address(0x00A050000037), {0}, Le16(20), Le16(40), Le16(960), Le16(0)})));
        ASSERT_TRUE(host.Event(ids::kEvtStatus));
        auto enabled = host.Command(ids::kAttributeWrite, Join({{0}, Le16(simdevices::r37::kData + 2), {2, 1, 0}}));
        ASSERT_TRUE(enabled);
        auto data = host.Event(ids::kEvtValue);
        ASSERT_TRUE(data);
        // Payload byte 4 must match the 8 given with --size.
        EXPECT_EQ(data->payload[4], 8);
    }
    // The client went out of scope above, so its connection is closed before the signal arrives.
    kill(child, SIGTERM);
    EXPECT_EQ(Status(child), 0);
    fclose(output);
}

TEST(SimProgram, RefusesOptionsItDoesNotKnow) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--size", "21"},
                                                      {"--models", "r99"},
                                                      {"--rate"},
                                                      {"--link", "a:b"},
                                                      {"--bogus", "1"}}) {
        FILE* output = nullptr;
        const pid_t child = Start(arguments, &output);
        EXPECT_EQ(Status(child), 2) << arguments[0];
        fclose(output);
    }
}

}  // namespace
