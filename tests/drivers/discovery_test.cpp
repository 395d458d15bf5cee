/*
 * Typed tests that run once per stack in SimulatedStacks through DriverTest. They check that a
 * device made to appear while a discovery runs is reported exactly once, that discovery completes
 * once with success, and that the late device's name and device type can then be read from the
 * radio.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drivers/driver_fixture.h"

namespace zorBluetooth {
namespace {

template <typename Stack>
class DiscoveryTest : public DriverTest<Stack> {};
TYPED_TEST_SUITE(DiscoveryTest, SimulatedStacks, StackNames);

// A device that comes into range while a discovery runs is reported once, with what it advertises.
TYPED_TEST(DiscoveryTest, ADeviceAppearingDuringADiscoveryIsReportedOnce) {
    constexpr std::uint64_t kLate = 0x00A0500000A1;
    ASSERT_EQ(this->radio_->Discover(2, true), ZOR_ERR_SUCCESS);
    this->stack_.SimulateDeviceAppears(kLate, simdevices::MakeR31("Late"));
    // Pumps until discovery completes; exactly one success must be recorded.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !this->completions_.empty(); }));
    EXPECT_EQ(this->completions_, std::vector<std::int32_t>{ZOR_ERR_SUCCESS});
    // found_ holds each report, so a duplicate would count 2; kR37 must still be reported once as
    // well.
    EXPECT_EQ(std::ranges::count(this->found_, kLate), 1);
    EXPECT_EQ(std::ranges::count(this->found_, kR37), 1);
    std::string name;
    EXPECT_EQ(this->radio_->GetRemoteName(kLate, name), ZOR_ERR_SUCCESS);
    EXPECT_EQ(name, "Late");
    // type starts as DeviceUnknown, so the check shows the call actually wrote it.
    std::int32_t type = DeviceUnknown;
    EXPECT_EQ(this->radio_->GetRemoteDeviceType(kLate, type), ZOR_ERR_SUCCESS);
    EXPECT_EQ(type, DeviceLowEnergy);
}

}  // namespace
}  // namespace zorBluetooth
