/*
 * Runs the GATT server example against the BlueZ simulator on a private bus, with a simulated
 * device at kR37 acting as the GATT client. The fixture spawns the program itself with a fixed
 * three-variable environment and pipes only its stdout. Until reads that pipe while waiting for
 * any condition: a printed line, an entry in the simulator's GATT log or the child's exit. Tests
 * call Start first; ExitStatus reaps the child and clears pid_, so TearDown kills only a program
 * that is still running.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/deadline.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"

namespace {

// The client's address, which both the simulator's log and the program's output print as
// 00A050000037.
constexpr std::uint64_t kR37 = 0x00A050000037;
constexpr const char* kCounter = "a0b40002-926d-4d61-98df-8c5c62ee53b3";
constexpr const char* kText = "a0b40003-926d-4d61-98df-8c5c62ee53b3";

// The example in a process of its own on the simulated stack's bus, its output collected.
class GattServerProgram : public testing::Test {
protected:
    void SetUp() override {
        // The simulator joins the same private bus whose address Start passes to the program.
        sim_ = std::make_unique<bluezsim::Simulator>(bus_.address());
        sim_->AddDevice({.address = kR37, .model = simdevices::MakeR37()});
    }

    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    void Start(std::vector<std::string> arguments) {
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only stdout is redirected; stdin and stderr are inherited from the test.
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        arguments.insert(arguments.begin(), VONDREL_GATT_SERVER);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        // argv points into `arguments`, and envp below points into `environment`; both stay alive
        // until posix_spawn has returned.
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The program sees only these variables: the private bus as its system bus, an empty
        // VONDREL_BLED112_PORTS and a fixed PATH.
        std::vector<std::string> environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_.address(),
                                                "VONDREL_BLED112_PORTS=", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        envp.reserve(environment.size() + 1);
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        // A failed ASSERT here returns only from Start, which is why the tests wrap Start in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(::posix_spawn(&pid_, VONDREL_GATT_SERVER, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        // The write end is closed above, so a read of 0 means every holder of the program's stdout
        // has closed it.
        out_ = pipe[0];
    }

    // Reads the program's output until `done` holds; false at the deadline.
    bool Until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kDeadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd fd{out_, POLLIN, 0};
            // Once the output has ended there is nothing to poll, so the loop sleeps 20 ms between
            // checks of `done`; ExitStatus relies on this while it waits for the exit.
            if (out_ >= 0 && ::poll(&fd, 1, 20) > 0) {
                char buffer[4096];
                const ssize_t got = ::read(out_, buffer, sizeof buffer);
                if (got > 0) output_.append(buffer, static_cast<std::size_t>(got));
                if (got == 0) {
                    ::close(out_);
                    out_ = -1;
                }
            } else if (out_ < 0) {
                ::usleep(20000);
            }
        }
        return true;
    }

    bool Printed(const std::string& line) {
        // The trailing newline keeps a line that is still arriving from matching before it is
        // complete.
        return Until([&] { return output_.find(line + "\n") != std::string::npos; });
    }
    bool ClientGot(const std::string& line) {
        return Until([&] {
            const auto log = sim_->GattLog();
            return std::find(log.begin(), log.end(), line) != log.end();
        });
    }
    int ExitStatus() {
        int status = -1;
        // Output is read between the checks, so a program blocked on a full pipe can still finish
        // and exit.
        if (!Until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
        // Cleared so that TearDown does not kill a pid that has already been reaped.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bluezsim::PrivateBus bus_;
    std::unique_ptr<bluezsim::Simulator> sim_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

TEST_F(GattServerProgram, ServesTheCounterAndTheTextAndUnpublishesOnCtrlC) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(Printed("serving a0b40001-926d-4d61-98df-8c5c62ee53b3")) << output_;
    ASSERT_TRUE(sim_->GattRegistered());

    ASSERT_TRUE(sim_->GattWrite(kR37, kText, {'h', 'i'}));
    EXPECT_TRUE(ClientGot(std::string("write ") + kText + " by 00A050000037: ok"));
    ASSERT_TRUE(sim_->GattRead(kR37, kText));
    // The two bytes written come back as 6869, the hex of 'h' and 'i'.
    EXPECT_TRUE(ClientGot(std::string("read ") + kText + " by 00A050000037: 6869"));
    // 65 bytes in pieces: the piece that passes 64 is refused.
    ASSERT_TRUE(sim_->GattWriteLong(kR37, kText, std::vector<std::uint8_t>(65, 'x')));
    EXPECT_TRUE(ClientGot(std::string("write-long ") + kText +
                          " by 00A050000037: error org.bluez.Error.InvalidValueLength after 4 pieces"));

    ASSERT_TRUE(sim_->GattSubscribe(kR37, kCounter, true));
    // At least two notifications show that the counter was sent more than once after the
    // subscription.
    EXPECT_TRUE(Until([&] {
        const auto log = sim_->GattLog();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
                   return line.starts_with(std::string("notify ") + kCounter + " to 00A050000037: ");
               }) >= 2;
    }));
    // The count goes up by one a second, little-endian.
    ASSERT_TRUE(sim_->GattRead(kR37, kCounter));
    // While the count is below 256, its higher little-endian bytes are zero, so the hex of the
    // read ends in 000000, as 03000000 does for a count of 3 in four bytes.
    EXPECT_TRUE(Until([&] {
        for (const std::string& line : sim_->GattLog()) {
            if (line.starts_with(std::string("read ") + kCounter) && line.ends_with("000000")) return true;
        }
        return false;
    }));
    // The program's own report of the client's write and subscription, checked after the client
    // side has already seen them.
    EXPECT_TRUE(Printed("write text by 00A050000037 at 0: 2 bytes, text now \"hi\"")) << output_;
    EXPECT_TRUE(Printed("subscribe counter by 00A050000037")) << output_;

    ::kill(pid_, SIGINT);
    // The SIGINT must end the program with status 0; after that it prints unpublished and the
    // simulator no longer holds the registration.
    EXPECT_EQ(ExitStatus(), 0) << output_;
    EXPECT_TRUE(Printed("unpublished")) << output_;
    EXPECT_FALSE(sim_->GattRegistered());
}

TEST_F(GattServerProgram, EndsByItselfAfterItsSeconds) {
    // With --seconds 1 the program must end by itself with status 0 and leave nothing registered.
    ASSERT_NO_FATAL_FAILURE(Start({"--seconds", "1"}));
    EXPECT_EQ(ExitStatus(), 0) << output_;
    EXPECT_FALSE(sim_->GattRegistered());
}

}  // namespace
