#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <future>
#include <numeric>
#include <vector>

#include "drivers/bled112/bled112_result_codes.h"
#include "drivers/bled112/bled112_serial_line.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal stands in for the dongle's device: the test writes on its master side.
class Bled112SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        std::array<char, 64> name{};
        ASSERT_EQ(ptsname_r(master_, name.data(), name.size()), 0);
        ASSERT_EQ(line_.Open(name.data()), ZOR_ERR_SUCCESS);
    }
    void TearDown() override {
        line_.Close();
        if (master_ >= 0) close(master_);
    }

    // Reads `count` bytes in reads of at most `chunk`.
    std::vector<std::uint8_t> ReadBytes(std::size_t count, std::size_t chunk) {
        std::vector<std::uint8_t> got(count);
        std::size_t have = 0;
        while (have < count) {
            std::size_t n = 0;
            if (line_.Read(got.data() + have, std::min(chunk, count - have), n) != ZOR_ERR_SUCCESS) break;
            have += n;
        }
        got.resize(have);
        return got;
    }

    int master_ = -1;
    CzorBled112SerialLine line_;
};

// Many packets arrive in one go and the reader takes them in small pieces: the ones that were
// already there when it last woke are read without waiting for more to come.
TEST_F(Bled112SerialLine, ReadsABurstToItsLastByteInPiecesSmallerThanTheBurst) {
    std::vector<std::uint8_t> burst(3000);
    std::iota(burst.begin(), burst.end(), std::uint8_t{0});
    ASSERT_EQ(write(master_, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    auto reading = std::async(std::launch::async, [&] { return ReadBytes(burst.size(), 64); });
    if (reading.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "bytes were left unread";
        line_.Stop();
    }
    EXPECT_EQ(reading.get(), burst);
}

TEST_F(Bled112SerialLine, StopEndsAWaitingReadAndEveryLaterOne) {
    auto reading = std::async(std::launch::async, [&] {
        std::uint8_t byte = 0;
        std::size_t n = 0;
        return line_.Read(&byte, 1, n);
    });
    line_.Stop();
    ASSERT_EQ(reading.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(reading.get(), ZOR_ERR_BLED112_READ_STOPPED);

    const std::uint8_t waiting = 7;
    ASSERT_EQ(write(master_, &waiting, 1), 1);
    std::uint8_t byte = 0;
    std::size_t n = 0;
    EXPECT_EQ(line_.Read(&byte, 1, n), ZOR_ERR_BLED112_READ_STOPPED);
}

// The far end going away is reported once the bytes before it are read, not waited on for ever.
TEST_F(Bled112SerialLine, TheFarEndClosingEndsTheReadsAfterWhatItSent) {
    const std::array<std::uint8_t, 3> last{1, 2, 3};
    ASSERT_EQ(write(master_, last.data(), last.size()), 3);
    EXPECT_EQ(ReadBytes(3, 64), std::vector<std::uint8_t>(last.begin(), last.end()));
    auto reading = std::async(std::launch::async, [&] {
        std::uint8_t byte = 0;
        std::size_t n = 0;
        return line_.Read(&byte, 1, n);
    });
    close(master_);
    master_ = -1;
    ASSERT_EQ(reading.wait_for(20s), std::future_status::ready);
    const std::int32_t reason = reading.get();
    EXPECT_TRUE(reason == ZOR_ERR_CONNECTION_CLOSED || reason == ZOR_ERR_CONNECTION_BROKEN) << std::hex << reason;
}

}  // namespace
}  // namespace zorBluetooth
