/*
 * Tests discovery through the BlueSoleil radio against the fake SDK. Five devices of different
 * kinds and pairing states are added before the manager opens. The tests check which devices each
 * kind of discovery reports, the order of the SDK calls, how refused starts are mapped, and how a
 * held discovery ends when the radio disappears or the manager closes.
 */
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/bluesoleil/bluesoleil_fixture.h"
#include "tests/support/wait.h"

namespace zorBluetooth {
namespace {

// A classic headset, a Low Energy sensor and a dual-mode phone in range; a paired sensor and a
// paired keyboard that are not.
class BlueSoleilDiscoveryTest : public BlueSoleilManagerTest {
protected:
    // The two numbers after the device type mark paired and in range, as the class comment lists
    // the devices. For example, the keyboard is paired but not in range.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BlueSoleilManagerTest::SetUp());
        sdk_.fake_bssdk_add_device(kHeadset, BTSDK_DEVTYPE_CLASSIC, 0, 1, "headset");
        sdk_.fake_bssdk_add_device(kSensor, BTSDK_DEVTYPE_LE, 0, 1, "sensor");
        sdk_.fake_bssdk_add_device(kPhone, BTSDK_DEVTYPE_DUAL, 0, 1, "phone");
        sdk_.fake_bssdk_add_device(kKeyboard, BTSDK_DEVTYPE_CLASSIC, 1, 0, "keyboard");
        sdk_.fake_bssdk_add_device(0xC0A0B0C0D0E5, BTSDK_DEVTYPE_LE, 1, 0, "paired sensor");
        ASSERT_NO_FATAL_FAILURE(Open());
    }
};

// Each case runs a fresh discovery. The dual-mode phone appears in both kinds. Reporting paired
// devices adds the absent paired device of the matching kind: the keyboard for classic, the paired
// sensor for Low Energy.
TEST_F(BlueSoleilDiscoveryTest, ReportsTheDevicesOfTheDiscoverysKind) {
    struct Case {
        bool lowEnergy;
        bool reportPaired;
        std::set<std::uint64_t> found;
    };
    const Case cases[] = {
        {false, false, {kHeadset, kPhone}},
        {true, false, {kSensor, kPhone}},
        {false, true, {kHeadset, kPhone, kKeyboard}},
        {true, true, {kSensor, kPhone, 0xC0A0B0C0D0E5}},
    };
    for (const Case& c : cases) {
        found_.clear();
        completions_.clear();
        ASSERT_EQ(radio_->Discover(5, c.lowEnergy, c.reportPaired), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !completions_.empty(); }));
        EXPECT_EQ(std::set<std::uint64_t>(found_.begin(), found_.end()), c.found)
            << "low energy " << c.lowEnergy << ", paired " << c.reportPaired;
        // Compares sizes because converting found_ to a set would hide a device reported twice.
        EXPECT_EQ(found_.size(), c.found.size());
        EXPECT_EQ(completions_, std::vector<std::int32_t>{ZOR_ERR_SUCCESS});
    }
}

// The length in units of 1.28 s; a Low Energy discovery turns the scan on before and off after.
TEST_F(BlueSoleilDiscoveryTest, ALowEnergyDiscoveryScansAroundTheInquiry) {
    sdk_.fake_bssdk_clear_calls();
    ASSERT_EQ(radio_->Discover(5, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !completions_.empty(); }));
    const std::string calls = sdk_.Calls();
    // The call log is one string, so comparing the found positions checks the order of the calls.
    const auto on = calls.find("Btsdk_LESetScanEnable(2)");
    // 5 s becomes 3 units (3.84 s), and below 2 s becomes 1 unit (1.28 s). Both round down.
    const auto start = calls.find("Btsdk_StartDeviceDiscovery(3)");
    const auto off = calls.find("Btsdk_LESetScanEnable(0)");
    ASSERT_NE(on, std::string::npos);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(off, std::string::npos);
    EXPECT_LT(on, start);
    EXPECT_LT(start, off);

    sdk_.fake_bssdk_clear_calls();
    completions_.clear();
    ASSERT_EQ(radio_->Discover(2, false), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !completions_.empty(); }));
    EXPECT_NE(sdk_.Calls().find("Btsdk_StartDeviceDiscovery(1)"), std::string::npos);
    EXPECT_EQ(sdk_.Calls().find("Btsdk_LESetScanEnable"), std::string::npos);
}

// Discover returns the SDK's refusal mapped through the same table as the errors test, for both
// the inquiry start and the LE scan enable.
TEST_F(BlueSoleilDiscoveryTest, AStartTheSdkRefusesIsMapped) {
    sdk_.fake_bssdk_force_result("Btsdk_StartDeviceDiscovery", 779);
    EXPECT_EQ(radio_->Discover(5, false), 0x50018);
    sdk_.fake_bssdk_force_result("Btsdk_LESetScanEnable", 2284);
    EXPECT_EQ(radio_->Discover(5, true), ZOR_ERR_RADIO_NOT_AVAILABLE);
}

TEST_F(BlueSoleilDiscoveryTest, ARadioGoneAtTheEndCompletesUnavailable) {
    // The fake holds the discovery open until it is released. The state change happens in between,
    // so the completion must report the radio's state at the end.
    sdk_.fake_bssdk_hold_discovery(1);
    ASSERT_EQ(radio_->Discover(5, false), ZOR_ERR_SUCCESS);
    sdk_.fake_bssdk_set_state(1, 0, 1);
    sdk_.fake_bssdk_hold_discovery(0);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !completions_.empty(); }));
    EXPECT_EQ(completions_, std::vector<std::int32_t>{ZOR_ERR_RADIO_NOT_AVAILABLE});
}

TEST_F(BlueSoleilDiscoveryTest, ClosingDuringADiscoveryStopsIt) {
    sdk_.fake_bssdk_hold_discovery(1);
    ASSERT_EQ(radio_->Discover(5, true), ZOR_ERR_SUCCESS);
    // With the discovery held, the sensor and the phone are the two Low Energy devices in range.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return found_.size() == 2; }));
    manager_.Close();
    // Close completes the held discovery itself, with no pumping, and has the SDK stop the
    // discovery.
    EXPECT_EQ(completions_, std::vector<std::int32_t>{ZOR_ERR_LE_DISCOVERY_ABORTED});
    EXPECT_NE(sdk_.Calls().find("Btsdk_StopDeviceDiscovery"), std::string::npos);
}

}  // namespace
}  // namespace zorBluetooth
