/*
 * Checks discovery through the system radio against the simulated stack: what is found, the remote
 * details then readable, the reporting of devices the stack already knew, and a start refused by a
 * powered-off adapter.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/system/system_result_codes.h"
#include "tests/system/system_stack_fixture.h"

namespace zorBluetooth {
namespace {

class SystemDiscoveryTest : public SystemStackTest {};

TEST_F(SystemDiscoveryTest, FindsBothModelsAndCompletesAfterItsTime) {
    // One completion with success is expected, and each model address must appear exactly once in
    // found_.
    ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !completions_.empty(); }));
    EXPECT_EQ(completions_, std::vector<std::int32_t>{ZOR_ERR_SUCCESS});
    EXPECT_EQ(std::ranges::count(found_, kR37), 1);
    EXPECT_EQ(std::ranges::count(found_, kR31), 1);
    // Each was heard before it was reported, so its signal strength is there at once.
    EXPECT_EQ(rssiWhenFound_, std::vector<std::int8_t>(found_.size(), -55));

    std::string name;
    EXPECT_EQ(radio_->GetRemoteName(kR37, name), ZOR_ERR_SUCCESS);
    EXPECT_EQ(name, "MorvasetR37");
    // rssi and type start at values other than the expected ones, so passing shows the calls wrote
    // them.
    std::int8_t rssi = 0;
    EXPECT_EQ(radio_->GetRemoteRssi(kR31, rssi), ZOR_ERR_SUCCESS);
    EXPECT_EQ(rssi, -55);
    std::int32_t type = 3;
    EXPECT_EQ(radio_->GetRemoteDeviceType(kR37, type), ZOR_ERR_SUCCESS);
    EXPECT_EQ(type, 1);
    // An address the stack never reported is refused rather than given an empty name.
    EXPECT_EQ(radio_->GetRemoteName(0x112233445566, name), ZOR_ERR_REMOTE_DEVICE_UNKNOWN);
}

TEST_F(SystemDiscoveryTest, RssiChangesReportADeviceTheStackAlreadyKnew) {
    ASSERT_NO_FATAL_FAILURE(DiscoverDevice(kR37));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !completions_.empty(); }));
    // The second discovery must report the device again, although the stack already knew it.
    found_.clear();
    ASSERT_NO_FATAL_FAILURE(DiscoverDevice(kR37));
}

TEST_F(SystemDiscoveryTest, AFailedStartIsTheStacksError) {
    const int before = statusChanges_;
    // Waiting for the status change lets the radio see the adapter powered off before Discover is
    // called.
    sim_->SetPowered(false);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ > before; }));
    EXPECT_EQ(radio_->Discover(2, true), ZOR_ERR_RADIO_NOT_AVAILABLE);
}

}  // namespace
}  // namespace zorBluetooth
