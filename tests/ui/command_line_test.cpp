// The window program's command line, answered before Qt starts: it must work where there is no
// display at all, as on a server or in a terminal opened over ssh.
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the built program in a forked child with every display variable removed, and checks its
// exit status and captured output: help and version go to standard output with status 0, and
// anything that is not an option gives status 2 with the usage text on standard error. RunProgram
// forks, points the child's standard output and error at files in the test's TempDir, runs the
// program with execv and then reads both files back into an Outcome. One test reuses the same
// directory for every run, but each open truncates the files, so each Outcome holds only its own
// run's output.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The program with `arguments`, without any display or platform chosen; its state in `dir`.
Outcome RunProgram(const TempDir& dir, const std::vector<std::string>& arguments) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // With these removed the runs see a machine with no display and no chosen platform, as the
        // command line must work there.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::dup2(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        // execv takes a null-terminated array of char*, and the argument strings stay alive until
        // execv replaces the process.
        std::vector<char*> argv{const_cast<char*>(VONDREL_PROGRAM)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(VONDREL_PROGRAM, argv.data());
        ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    // status stays -1 when fork or waitpid failed or the child ended by a signal; a child whose
    // execv failed exits with 127.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    outcome.out = dir.Read("out");
    outcome.err = dir.Read("err");
    return outcome;
}

TEST(WindowCommandLine, HelpAndVersionAreAnsweredOnStandardOutputWithoutADisplay) {
    const TempDir dir;
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"-platform", "xcb", "--help"}, {"-style=fusion", "--help"}}) {
        const Outcome outcome = RunProgram(dir, arguments);
        EXPECT_EQ(outcome.status, 0) << arguments.back() << "\n" << outcome.err;
        EXPECT_THAT(outcome.out, StartsWith("usage: vondrel"));
        EXPECT_THAT(outcome.out, HasSubstr("Exit status"));
        EXPECT_EQ(outcome.err, "");
        // Each help line, up to its newline, may hold at most 80 characters: for "ab\ncd\n", start
        // 0 finds end 2 (length 2), then start 3 finds end 5. A last line without a newline is not
        // checked.
        for (std::size_t start = 0, end; (end = outcome.out.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 80u) << outcome.out.substr(start, end - start);
    }
    const Outcome version = RunProgram(dir, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "vondrel 1.1.5\n");
    EXPECT_EQ(version.err, "");
}

TEST(WindowCommandLine, WhatIsNoOptionIsAUsageErrorOnStandardError) {
    const TempDir dir;
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--bogus"}, {"file.txt"}, {"-platform"}, {"--help=no"}, {"-\x1b[2J"}}) {
        const Outcome outcome = RunProgram(dir, arguments);
        // Status 2 marks a usage error, apart from 0 for help and version.
        EXPECT_EQ(outcome.status, 2) << arguments.back() << "\n" << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_THAT(outcome.err, HasSubstr("usage: vondrel"));
        // The error text must not carry the escape byte from the last argument back to the
        // terminal.
        EXPECT_THAT(outcome.err, Not(HasSubstr("\x1b")));
    }
}

}  // namespace
