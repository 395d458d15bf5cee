/*
 * Runs the wiimote example against simulated Wii controllers, each reached through a path in
 * VONDREL_WII_HIDRAW, with the BlueZ simulator on a private bus. Program spawns the example with
 * stdin on /dev/null, stdout piped and no signals blocked. WaitForLine reads that pipe line by
 * line until a line contains the text sought. Each call consumes the lines it reads, so a series
 * of calls checks that events arrive in order. Wait reaps the child and records its status, which
 * keeps the destructor from killing it.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/temp_dir.h"
#include "tests/support/deadline.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"
#include "tools/wii-sim/commands.h"
#include "tools/wii-sim/simulator.h"

extern char** environ;

namespace {

// The example in a process of its own, with the test's environment and some variables added;
// its standard output collected. Killed at the end if it still runs.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& variables) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input reads /dev/null, so the program gets end of input at once instead of
        // sharing the test's stdin.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        // The child starts with an empty signal mask whatever the test's thread has blocked, so
        // the SIGINT from Interrupt reaches it.
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        std::vector<std::string> argv{VONDREL_WIIMOTE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The given variables are placed ahead of the whole inherited environment; inherited
        // entries with the same names are kept as well.
        std::vector<std::string> env(variables);
        for (char** entry = environ; *entry != nullptr; ++entry)
            env.emplace_back(*entry);
        std::vector<char*> argp, envp;
        for (std::string& a : argv)
            argp.push_back(a.data());
        for (std::string& e : env)
            envp.push_back(e.data());
        argp.push_back(nullptr);
        envp.push_back(nullptr);
        // On failure pid_ becomes -1, so Started reports false and the destructor leaves it alone;
        // pid_ also stays -1 when the pipe cannot be made.
        if (posix_spawn(&pid_, argp[0], &actions, &attributes, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // Reads output until a line holds `text`; false at the deadline or at the end of the output.
    bool WaitForLine(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kDeadline;
        for (;;) {
            // Each complete line moves from pending_ to lines_ and is tested in turn; with
            // pending_ "a\nb", only a is tested and b waits for its newline.
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                lines_.push_back(pending_.substr(0, end));
                pending_.erase(0, end + 1);
                if (lines_.back().find(text) != std::string::npos) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{out_, POLLIN, 0};
            // Polls no longer than the time left, and gives up once the deadline has passed.
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            // End of output or a read error ends the wait without a match.
            if (n <= 0) return false;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    void Interrupt() const { ::kill(pid_, SIGINT); }
    int Wait() {
        int status = 0;
        // Blocks until the program exits; the status_ stored here then tells the destructor not to
        // kill it.
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *status_;
    }
    const std::vector<std::string>& Lines() const { return lines_; }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    std::optional<int> status_;
};

class WiimoteProgram : public ::testing::Test {
protected:
    // The simulated stack runs on the private bus whose address Environment passes to the program.
    void SetUp() override { stack_ = std::make_unique<bluezsim::Simulator>(bus_.address(), bluezsim::Options{}); }

    std::vector<std::string> Environment(const std::string& hidraw) const {
        // Only the Wii device paths change from test to test; each environment also carries an
        // empty VONDREL_BLED112_PORTS.
        return {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_.address(), "VONDREL_WII_HIDRAW=" + hidraw, "VONDREL_BLED112_PORTS="};
    }

    TempDir dir_;
    bluezsim::PrivateBus bus_;
    std::unique_ptr<bluezsim::Simulator> stack_;
};

TEST_F(WiimoteProgram, PrintsEveryEventAsJsonUntilCtrlC) {
    wiisim::Simulator controller((dir_ / "wii").string(), 20);
    Program program({"--json"}, Environment((dir_ / "wii").string()));
    ASSERT_TRUE(program.Started());
    // WaitForLine matches a substring, so these expected texts are prefixes of longer JSON
    // objects, and each has to follow the one before it.
    ASSERT_TRUE(program.WaitForLine(R"({"event":"Connect","error":0})"));
    ASSERT_TRUE(program.WaitForLine(R"({"event":"StatusChanged","battery":100,"led1":true,)"));
    // Pressing A and minus on the simulated controller must show up in a later ButtonsChanged line
    // with both set.
    wiisim::Apply(controller, "press a minus");
    ASSERT_TRUE(
        program.WaitForLine(R"({"event":"ButtonsChanged","a":true,"b":false,"plus":false,"home":false,"minus":true,)"));
    wiisim::Apply(controller, "plug classic");
    ASSERT_TRUE(program.WaitForLine(R"({"event":"ExtensionConnected"})"));
    ASSERT_TRUE(program.WaitForLine(R"({"event":"ClassicControllerChanged","left_x":32,)"));
    program.Interrupt();
    EXPECT_TRUE(program.WaitForLine(R"({"event":"Disconnect","reason":0})"));
    EXPECT_EQ(program.Wait(), 0);
}

TEST_F(WiimoteProgram, TakesTheControllerOfItsAddressAndSaysSoInPlainText) {
    wiisim::Simulator other((dir_ / "0000000000AB").string(), 0);
    wiisim::Simulator controller((dir_ / "001F32A0B1C2").string(), 0);
    // The address is given with colons and in lower case, and it must select the controller at
    // 001F32A0B1C2 out of the two paths joined by ':'.
    Program program({"00:1f:32:a0:b1:c2"}, Environment(other.Path() + ":" + controller.Path()));
    ASSERT_TRUE(program.WaitForLine("Connect error=0"));
    ASSERT_TRUE(program.WaitForLine("StatusChanged battery=100 led1=true"));
    // Nothing reached the other controller, while the chosen one received commands.
    EXPECT_TRUE(other.Received().empty());
    EXPECT_FALSE(controller.Received().empty());
    wiisim::Apply(controller, "gone");
    ASSERT_TRUE(program.WaitForLine("Disconnect reason="));
    // Once the controller is gone, the program must end with status 1 rather than 0.
    EXPECT_EQ(program.Wait(), 1);
}

TEST_F(WiimoteProgram, EndsWithAnErrorWhenNoControllerCanBeReached) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"001F32A0B1C2"}, 1},  // the stack has never seen it
        {{}, 1},                // nothing to take
        {{"wii"}, 2},
    };
    for (const Case& c : cases) {
        // The device path names nothing the test created, so no controller can be reached and only
        // the argument decides the status.
        Program program(c.arguments, Environment((dir_ / "absent").string()));
        EXPECT_EQ(program.Wait(), c.status) << (c.arguments.empty() ? "" : c.arguments[0]);
    }
}

}  // namespace
