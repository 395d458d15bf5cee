// The faults typed at the simulator, as the client of an acquired descriptor sees them.
#include "tools/bluez-sim/controls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "tests/bluez-sim/sim_fixture.h"

namespace {

using ::testing::StartsWith;

// The path of the R37's data characteristic, whose notifications are acquired below.
const std::string kData37 = kR37Path + "/service0010/char0019";

class ControlsTest : public SimTest {
protected:
    // Controls is built over the simulator with the two devices named "r37" and "r31", the names
    // the commands below use.
    ControlsTest() : controls_(sim(), {{"r37", kR37, simdevices::r37::kData}, {"r31", kR31, simdevices::r31::kData}}) {}

    // The R37's data notifications through an acquired descriptor, with one datagram read.
    int Acquire() {
        sd_bus_message* reply =
            client().Call(kData37, kCharacteristicInterface, "AcquireNotify", [](sd_bus_message* m) {
                // AcquireNotify takes an options dictionary, sent here empty.
                sd_bus_message_open_container(m, 'a', "{sv}");
                sd_bus_message_close_container(m);
            });
        EXPECT_EQ(client().error(), "");
        int received = -1;
        std::uint16_t mtu = 0;
        // The reply carries the notification socket ('h') and its MTU ('q').
        if (reply == nullptr || sd_bus_message_read(reply, "hq", &received, &mtu) < 0) return -1;
        // The descriptor read from the reply belongs to the message and is released with it when
        // the next Call unreferences the reply. It is duplicated, as close-on-exec, onto
        // descriptor 3 or higher.
        const int fd = fcntl(received, F_DUPFD_CLOEXEC, 3);
        std::uint8_t datagram[512];
        // The first notification must arrive and be 62 bytes before the descriptor is returned.
        EXPECT_EQ(Next(fd, datagram), 62);
        return fd;
    }

    // The next datagram's length, or -1 when none comes.
    static ssize_t Next(int fd, std::uint8_t (&datagram)[512]) {
        pollfd readable{fd, POLLIN, 0};
        // Waits up to 10 s; after that recv does not block.
        if (poll(&readable, 1, 10000) != 1) return -1;
        return recv(fd, datagram, sizeof datagram, MSG_DONTWAIT);
    }

    bluezsim::Controls controls_;
};

// Checks that an empty notification arrives as a zero-length datagram without closing the socket.
TEST_F(ControlsTest, AnEmptyNotificationIsADatagramWithoutAByte) {
    ConnectR37();
    const int fd = Acquire();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(controls_.Apply("empty r37"), "r37: empty notification sent");
    std::uint8_t datagram[512];
    ssize_t n = 0;
    // Skips ordinary 62-byte notifications until a datagram of another length arrives.
    while ((n = Next(fd, datagram)) == 62) {
    }
    // A length of 0 here is a datagram with no bytes, not end of file, which the POLLRDHUP check
    // below confirms.
    EXPECT_EQ(n, 0);
    pollfd open{fd, POLLRDHUP, 0};
    EXPECT_EQ(poll(&open, 1, 0), 0) << "the descriptor is still open at the other end";
    // Ordinary notifications keep coming after the empty one.
    EXPECT_EQ(Next(fd, datagram), 62);
    close(fd);
}

TEST_F(ControlsTest, ClosingTheDescriptorHangsUpWithTheLinkUp) {
    ConnectR37();
    const int fd = Acquire();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(controls_.Apply("close-notify r37"), "r37: notification socket closed");
    pollfd gone{fd, POLLRDHUP, 0};
    // The hang-up must arrive within 10 s.
    ASSERT_EQ(poll(&gone, 1, 10000), 1);
    EXPECT_NE(gone.revents & (POLLRDHUP | POLLHUP), 0);
    // Only the socket goes away: the link stays up and NotifyAcquired reads false.
    EXPECT_TRUE(sim().Connected(kR37));
    EXPECT_FALSE(client().GetBool(kData37, kCharacteristicInterface, "NotifyAcquired"));
    // A second close-notify finds no acquired socket and says so.
    EXPECT_EQ(controls_.Apply("close-notify r37"), "r37: no acquired socket for its data notifications");
    close(fd);
}

TEST_F(ControlsTest, RefusesWhatItDoesNotUnderstandAndSaysWhatCannotBeDone) {
    // An unknown command, an extra argument and an unknown device name each give a reply starting
    // with "error: ".
    for (const char* line : {"frobnicate", "empty r37 now", "close-notify r38"}) {
        EXPECT_THAT(controls_.Apply(line), StartsWith("error: ")) << line;
    }
    // A blank line gives an empty reply.
    EXPECT_EQ(controls_.Apply("   "), "");
    // Without a device name, "empty" applies to both devices, with one line each, r37 first.
    EXPECT_EQ(controls_.Apply("empty"),
              "r37: no link, or its data notifications are off\n"
              "r31: no link, or its data notifications are off");
}

}  // namespace
