#include "drivers/bled112/bled112_port_check.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace zorBluetooth {
namespace {

// A pseudo-terminal stands in for a dongle's port.
class PortCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        char name[64];
        ASSERT_EQ(::ptsname_r(master_, name, sizeof name), 0);
        slave_ = name;
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
    }

    int master_ = -1;
    std::string slave_;
};

TEST_F(PortCheckTest, SaysWhatStandsInTheWay) {
    EXPECT_EQ(CheckBled112Port(slave_), Bled112PortState::Usable);
    EXPECT_EQ(CheckBled112Port("/nonexistent/ttyACM9"), Bled112PortState::Missing);
    EXPECT_EQ(CheckBled112Port("/dev/null"), Bled112PortState::NotATerminal);
}

// Every Vondrel process locks the node it opens; root is bound by that lock as by nothing else.
TEST_F(PortCheckTest, APortLockedByAnotherProgramIsInUse) {
    const int holder = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(CheckBled112Port(slave_), Bled112PortState::InUse);
    ::close(holder);
    EXPECT_EQ(CheckBled112Port(slave_), Bled112PortState::Usable);
}

}  // namespace
}  // namespace zorBluetooth
