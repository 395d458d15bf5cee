/*
 * Runs the rfcomm-chat example against the BlueZ simulator on a private bus, with a simulated
 * classic device reached through sockets in a temporary folder. The fixture points the test's own
 * environment at the bus and the folder with setenv. ExampleProcess passes that environment on to
 * each program it starts, so every Chat sees both. The tests cover listing a device's service
 * records, a client whose lines come back from the device, a server that echoes a client's lines,
 * and refused command lines.
 */
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/examples/example_process.h"
#include "tests/support/deadline.h"
#include "tools/bluez-sim/classic_device.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// rfcomm-chat in a process of its own.
class Chat : public examples::ExampleProcess {
public:
    // Only the program path is fixed here; the environment comes from the test process.
    bool Start(const std::vector<std::string>& arguments) {
        return ExampleProcess::Start(VONDREL_RFCOMM_CHAT, arguments);
    }
};

// A private bus with the simulated stack and, behind the socket seam, its classic device.
class RfCommChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so folder_ receives the name of the folder it
        // created.
        char folder[] = "/tmp/vondrel-chat-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        setenv("VONDREL_BT_SOCKET_DIR", folder_.c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        // Removed so that the child inherits no value for it.
        unsetenv("VONDREL_BLED112_PORTS");
        // The simulator goes on the private bus, and the classic device in the socket folder named
        // to the program.
        sim_.emplace(bus_.address());
        device_.emplace(folder_);
    }
    void TearDown() override {
        // The device and the simulator go first, then the variables, so later tests in this
        // process do not inherit them; rmdir removes the folder only if it is empty.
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
    ASSERT_TRUE(chat.Start({"services", "00A0500000C1"}));
    ASSERT_EQ(chat.ExitStatus(), 0) << chat.Output();
    EXPECT_EQ(chat.Stdout(),
              "00010001 00001101-0000-1000-8000-00805F9B34FB 3 Serial Port\n"
              "00010002 5A0E1C00-6B7A-4C3E-9A55-00A0500000C1 5 Vondrel data\n");
}

TEST_F(RfCommChatTest, ClientSendsItsInputLineByLineAndPrintsTheAnswers) {
    // The serial port's channel found by SDP, and the other service's channel given.
    for (const auto& arguments : {std::vector<std::string>{"client", "00A0500000C1"},
                                  std::vector<std::string>{"client", "00A0500000C1", "--channel", "5"}}) {
        Chat chat;
        ASSERT_TRUE(chat.Start(arguments));
        // The second line is split across two writes, so the program has to join partial input
        // into one line before sending it.
        ASSERT_TRUE(chat.Send("first line\nsecond"));
        ASSERT_TRUE(chat.Send(" line\n"));
        ASSERT_TRUE(chat.WaitForOutput("first line\n")) << chat.Output();
        // Closing stdin after the first answer has returned gives the program end of input; it
        // must then exit 0 with both answers printed.
        chat.EndInput();
        ASSERT_EQ(chat.ExitStatus(), 0) << chat.Output();
        EXPECT_EQ(chat.Stdout(), "first line\nsecond line\n");
    }
}

TEST_F(RfCommChatTest, ClientOfAChannelNobodyServesFails) {
    Chat chat;
    // Nothing serves channel 7, so the client's connection has to fail with status 1.
    ASSERT_TRUE(chat.Start({"client", "00A0500000C1", "--channel", "7"}));
    EXPECT_EQ(chat.ExitStatus(), 1);
}

TEST_F(RfCommChatTest, ServerEchoesEveryLineOfAClient) {
    Chat chat;
    ASSERT_TRUE(chat.Start({"server", "--channel", "4"}));
    ASSERT_TRUE(chat.WaitForOutput("listening on channel 4\n")) << chat.Output();

    // The simulator connects the serial-port profile to the server on behalf of the classic
    // device; remote is the test's end of that connection.
    const int remote = sim_->ConnectProfile("00001101-0000-1000-8000-00805f9b34fb", bluezsim::ClassicDevice::kAddress);
    ASSERT_GE(remote, 0);
    ASSERT_TRUE(chat.WaitForOutput("client 00A0500000C1 connected\n")) << chat.Output();
    const std::string lines = "hello\nagain\n";
    // MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE in the test.
    ASSERT_EQ(send(remote, lines.data(), lines.size(), MSG_NOSIGNAL), ssize_t(lines.size()));
    std::string echoed;
    const auto deadline = Clock::now() + testsupport::kDeadline;
    // Reads until every byte sent has come back, the deadline passes or the connection ends; the
    // 100 ms poll lets the loop recheck the deadline.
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
    // Closing the test's end is what the server must report as the client leaving.
    ASSERT_TRUE(chat.WaitForOutput("client left\n")) << chat.Output();

    chat.Signal(SIGTERM);
    EXPECT_EQ(chat.ExitStatus(), 0);
    // After SIGTERM the program must exit 0 and leave no profile registered with the simulator.
    EXPECT_TRUE(sim_->ProfileUuids().empty());
}

TEST_F(RfCommChatTest, WrongCommandLinesAreRefused) {
    // No command, a client with no address, a short address, channel 31, and --channel given to
    // services must each end with status 2.
    for (const auto& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"client"},
          std::vector<std::string>{"client", "00A05000"}, std::vector<std::string>{"server", "--channel", "31"},
          std::vector<std::string>{"services", "00A0500000C1", "--channel", "3"}}) {
        Chat chat;
        ASSERT_TRUE(chat.Start(arguments));
        EXPECT_EQ(chat.ExitStatus(), 2);
    }
}

}  // namespace
