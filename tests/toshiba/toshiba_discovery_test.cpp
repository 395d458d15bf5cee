/*
 * Checks how the Toshiba radio driver discovers devices and answers questions about remote ones,
 * all against the fake library. Each test starts from a manager opened over two fake devices: an
 * unpaired headset in range and a paired keyboard out of range. Tests steer the fake by holding
 * discovery open, failing a named call or adding devices. They then check the manager events
 * collected by the fixture and the fake's log of library calls.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/common/result_codes.h"
#include "tests/toshiba/toshiba_fixture.h"

namespace zorBluetooth {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class ToshibaDiscoveryTest : public ToshibaTest {
protected:
    void SetUp() override {
        ToshibaTest::SetUp();
        FakeTosBtDevice headset = FakeDevice(kHeadset, "Headset");
        headset.SimplePairing = 1;
        fake_.AddDevice(headset);
        FakeTosBtDevice keyboard = FakeDevice(kKeyboard, "Keyboard");
        // The keyboard is out of range but paired, so it appears only when a discovery also asks
        // for paired devices, and it is the one paired device.
        keyboard.InRange = 0;
        keyboard.Paired = 1;
        fake_.AddDevice(keyboard);
        // ASSERT_NO_FATAL_FAILURE stops SetUp when OpenManager's own assertions fail, since those
        // return only from the helper.
        ASSERT_NO_FATAL_FAILURE(OpenManager());
    }
};

// The fake holds each discovery open until the devices were reported: a discovery in the air
// lasts seconds, and the base takes what comes before it has heard of the start as coming late.
TEST_F(ToshibaDiscoveryTest, ReportsTheDevicesInRange) {
    fake_.HoldDiscovery(true);
    ASSERT_EQ(radio_->Discover(5, false), ZOR_ERR_SUCCESS);
    // Events are pumped until the first device arrives; only then is the hold released so the
    // discovery can complete.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !found_.empty(); }));
    fake_.HoldDiscovery(false);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !completions_.empty(); }));
    // Only the headset is found: the keyboard is out of range and paired devices were not asked
    // for.
    EXPECT_THAT(found_, ElementsAre(kHeadset));
    EXPECT_THAT(completions_, ElementsAre(ZOR_ERR_SUCCESS));
}

TEST_F(ToshibaDiscoveryTest, ReportsPairedDevicesWhenAskedTo) {
    fake_.HoldDiscovery(true);
    // A third argument of true asks for paired devices as well, which brings in the out-of-range
    // keyboard.
    ASSERT_EQ(radio_->Discover(5, false, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return found_.size() == 2; }));
    EXPECT_THAT(found_, UnorderedElementsAre(kHeadset, kKeyboard));
    fake_.HoldDiscovery(false);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !completions_.empty(); }));
}

TEST_F(ToshibaDiscoveryTest, ARefusedDiscoveryAnswersItsStatus) {
    // Discover returns the driver's code for the library's refusal at once, and no completion
    // event follows.
    fake_.Fail("BtDiscoverRemoteDevice2", -3004);
    EXPECT_EQ(radio_->Discover(5, false), 0x50009);
    EXPECT_TRUE(testsupport::PumpPending());
    EXPECT_TRUE(completions_.empty());
}

TEST_F(ToshibaDiscoveryTest, LowEnergyIsNotOffered) {
    // Low energy discovery is refused before the library's discovery call is ever made.
    EXPECT_NE(radio_->Discover(5, true), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(fake_.Calls("BtDiscoverRemoteDevice2").empty());
}

TEST_F(ToshibaDiscoveryTest, ClosingCancelsARunningDiscovery) {
    fake_.HoldDiscovery(true);
    ASSERT_EQ(radio_->Discover(5, false), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !found_.empty(); }));
    // Closing during a discovery delivers the aborted completion before Close returns, and it
    // cancels the library's discovery exactly once.
    ASSERT_EQ(manager_.Close(), ZOR_ERR_SUCCESS);
    EXPECT_THAT(completions_, ElementsAre(ZOR_ERR_DISCOVERY_ABORTED));
    EXPECT_EQ(fake_.Calls("BtCancelDiscoverRemoteDevice").size(), 1u);
}

TEST_F(ToshibaDiscoveryTest, AnswersAboutRemoteDevices) {
    std::string name;
    EXPECT_EQ(radio_->GetRemoteName(kHeadset, name), ZOR_ERR_SUCCESS);
    EXPECT_EQ(name, "Headset");
    bool paired = false;
    EXPECT_EQ(radio_->GetRemotePaired(kKeyboard, paired), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(paired);
    EXPECT_EQ(radio_->GetRemotePaired(kHeadset, paired), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(paired);
    std::vector<std::uint64_t> addresses;
    EXPECT_EQ(radio_->EnumPairedDevices(addresses), ZOR_ERR_SUCCESS);
    EXPECT_THAT(addresses, ElementsAre(kKeyboard));
    std::int32_t type = -1;
    EXPECT_EQ(radio_->GetRemoteDeviceType(kHeadset, type), ZOR_ERR_SUCCESS);
    EXPECT_EQ(type, DeviceClassic);
    // An unknown device is the library's to refuse.
    EXPECT_EQ(radio_->GetRemoteName(0x112233445566, name), 0x50053);
}

TEST_F(ToshibaDiscoveryTest, AsksTheDeviceForANameTheStackLacks) {
    FakeTosBtDevice speaker = FakeDevice(0x0000AABBCCDD, "Speaker");
    // The stack does not know this name, so the driver must ask the device; the log line gives the
    // address as twelve hex digits.
    speaker.NameKnown = 0;
    fake_.AddDevice(speaker);
    std::string name;
    EXPECT_EQ(radio_->GetRemoteName(0x0000AABBCCDD, name), ZOR_ERR_SUCCESS);
    EXPECT_EQ(name, "Speaker");
    EXPECT_THAT(fake_.Calls("BtDiscoverRemoteName"), ElementsAre("BtDiscoverRemoteName 0000AABBCCDD"));
}

TEST_F(ToshibaDiscoveryTest, ReadsTheSignalStrengthOverALinkOfItsOwnWhenNoneIsThere) {
    std::int8_t rssi = 0;
    // The headset has no link, so the driver connects once, reads the strength and disconnects
    // once, leaving no connection behind.
    EXPECT_EQ(radio_->GetRemoteRssi(kHeadset, rssi), ZOR_ERR_SUCCESS);
    EXPECT_EQ(rssi, -52);
    // The trailing space matches only a call named exactly BtConnect, not longer names that begin
    // with it.
    EXPECT_EQ(fake_.Calls("BtConnect ").size(), 1u);
    EXPECT_EQ(fake_.Calls("BtDisconnect").size(), 1u);
    bool connected = true;
    EXPECT_EQ(radio_->GetRemoteConnectedStatus(kHeadset, connected), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(connected);
}

TEST_F(ToshibaDiscoveryTest, ReadsTheSignalStrengthOfAnExistingLink) {
    FakeTosBtDevice speaker = FakeDevice(0x0000AABBCCDD, "Speaker");
    // The speaker is already connected, so the strength comes from the existing link and no
    // connect is made.
    speaker.Connected = 1;
    speaker.Rssi = -70;
    fake_.AddDevice(speaker);
    std::int8_t rssi = 0;
    EXPECT_EQ(radio_->GetRemoteRssi(0x0000AABBCCDD, rssi), ZOR_ERR_SUCCESS);
    EXPECT_EQ(rssi, -70);
    EXPECT_TRUE(fake_.Calls("BtConnect ").empty());
}

TEST_F(ToshibaDiscoveryTest, UnpairingDeletesTheLinkKey) {
    // Unpairing deletes the keyboard's link key in the library, and afterwards the keyboard no
    // longer reads as paired.
    ASSERT_EQ(radio_->RemoteUnpair(kKeyboard, PairClassic, false), ZOR_ERR_SUCCESS);
    EXPECT_THAT(fake_.Calls("BtDeleteLinkKey"), ElementsAre("BtDeleteLinkKey 0017E9400012"));
    bool paired = true;
    EXPECT_EQ(radio_->GetRemotePaired(kKeyboard, paired), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(paired);
}

}  // namespace
}  // namespace zorBluetooth
