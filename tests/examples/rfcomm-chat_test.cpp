#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/deadline.h"
#include "tools/bluez-sim/classic_device.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// rfcomm-chat in a process of its own, its standard input given and its output collected.
class Chat {
public:
    ~Chat() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {in_, out_})
            if (fd >= 0) close(fd);
    }

    void Start(const std::vector<std::string>& arguments) {
        int input[2];
        int output[2];
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            std::vector<char*> argv{const_cast<char*>(VONDREL_RFCOMM_CHAT)};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        in_ = input[1];
        out_ = output[0];
    }

    void Send(const std::string& text) { ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size())); }
    void EndInput() {
        close(in_);
        in_ = -1;
    }
    // Reads output until it holds `wanted` (empty: until the end) or the program ends.
    bool WaitForOutput(const std::string& wanted) {
        const auto deadline = Clock::now() + testsupport::kDeadline;
        const auto found = [&] { return !wanted.empty() && output_.find(wanted) != std::string::npos; };
        while (!found() && Clock::now() < deadline) {
            pollfd entry{out_, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return found();
    }
    // The exit status once it ends by itself, reading what is left.
    std::optional<int> Wait() {
        WaitForOutput("");
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Signal(int signal) { kill(pid_, signal); }
    const std::string& Output() const { return output_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string output_;
};

// A private bus with the simulated stack and, behind the socket seam, its classic device.
class RfCommChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/vondrel-chat-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        setenv("VONDREL_BT_SOCKET_DIR", folder_.c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        unsetenv("VONDREL_BLED112_PORTS");
        sim_.emplace(bus_.address());
        device_.emplace(folder_);
    }
    void TearDown() override {
        device_.reset();
        sim_.reset();
        unsetenv("VONDREL_BT_SOCKET_DIR");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        rmdir(folder_.c_str());
    }

    bluezsim::PrivateBus bus_;
    std::optional<bluezsim::Simulator> sim_;
    std::optional<bluezsim::ClassicDevice> device_;
    std::string folder_;
};

TEST_F(RfCommChatTest, ServicesListsTheDevicesRecords) {
    Chat chat;
    ASSERT_NO_FATAL_FAILURE(chat.Start({"services", "00A0500000C1"}));
    ASSERT_EQ(chat.Wait(), 0) << chat.Output();
    EXPECT_EQ(chat.Output(),
              "00010001 00001101-0000-1000-8000-00805F9B34FB 3 Serial Port\n"
              "00010002 5A0E1C00-6B7A-4C3E-9A55-00A0500000C1 5 Vondrel data\n");
}

TEST_F(RfCommChatTest, ClientSendsItsInputLineByLineAndPrintsTheAnswers) {
    // The serial port's channel found by SDP, and the other service's channel given.
    for (const auto& arguments : {std::vector<std::string>{"client", "00A0500000C1"},
                                  std::vector<std::string>{"client", "00A0500000C1", "--channel", "5"}}) {
        Chat chat;
        ASSERT_NO_FATAL_FAILURE(chat.Start(arguments));
        ASSERT_NO_FATAL_FAILURE(chat.Send("first line\nsecond"));
        ASSERT_NO_FATAL_FAILURE(chat.Send(" line\n"));
        ASSERT_TRUE(chat.WaitForOutput("first line\n")) << chat.Output();
        chat.EndInput();
        ASSERT_EQ(chat.Wait(), 0) << chat.Output();
        EXPECT_EQ(chat.Output(), "first line\nsecond line\n");
    }
}

TEST_F(RfCommChatTest, ClientOfAChannelNobodyServesFails) {
    Chat chat;
    ASSERT_NO_FATAL_FAILURE(chat.Start({"client", "00A0500000C1", "--channel", "7"}));
    EXPECT_EQ(chat.Wait(), 1);
}

TEST_F(RfCommChatTest, ServerEchoesEveryLineOfAClient) {
    Chat chat;
    ASSERT_NO_FATAL_FAILURE(chat.Start({"server", "--channel", "4"}));
    ASSERT_TRUE(chat.WaitForOutput("listening on channel 4\n")) << chat.Output();

    const int remote = sim_->ConnectProfile("00001101-0000-1000-8000-00805f9b34fb", bluezsim::ClassicDevice::kAddress);
    ASSERT_GE(remote, 0);
    ASSERT_TRUE(chat.WaitForOutput("client 00A0500000C1 connected\n")) << chat.Output();
    const std::string lines = "hello\nagain\n";
    ASSERT_EQ(send(remote, lines.data(), lines.size(), MSG_NOSIGNAL), ssize_t(lines.size()));
    std::string echoed;
    const auto deadline = Clock::now() + testsupport::kDeadline;
    while (echoed.size() < lines.size() && Clock::now() < deadline) {
        pollfd entry{remote, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        char buffer[64];
        const ssize_t n = recv(remote, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        echoed.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(echoed, lines);
    close(remote);
    ASSERT_TRUE(chat.WaitForOutput("client left\n")) << chat.Output();

    chat.Signal(SIGTERM);
    EXPECT_EQ(chat.Wait(), 0);
    EXPECT_TRUE(sim_->ProfileUuids().empty());
}

TEST_F(RfCommChatTest, WrongCommandLinesAreRefused) {
    for (const auto& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"client"},
          std::vector<std::string>{"client", "00A05000"}, std::vector<std::string>{"server", "--channel", "31"},
          std::vector<std::string>{"services", "00A0500000C1", "--channel", "3"}}) {
        Chat chat;
        ASSERT_NO_FATAL_FAILURE(chat.Start(arguments));
        EXPECT_EQ(chat.Wait(), 2);
    }
}

}  // namespace
