/*
 * Tests the beacon watcher connection on a simulated BLED112 dongle that hears simulated beacons
 * built from one shared table. HeardBeacons is hooked to the watcher in SetUp and records every
 * reported beacon and every stop. Tests compare those reports against the table and read the
 * commands the dongle received. They also check that a discovery started on the radio shares the
 * dongle's scan with the watcher, and that unplugging the dongle stops the watcher.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "drivers/bled112/bgapi_identifiers.h"
#include "framework/bluetooth/beacon_watcher_connection.h"
#include "framework/bluetooth/le_result_codes.h"
#include "tests/bled112/radio_simulator_fixture.h"
#include "tests/bluetooth/heard_beacons.h"
#include "tools/bled112-sim/beacon_devices.h"
#include "tools/sim-devices/beacons.h"

namespace zorBluetooth {
namespace {

using Watcher = CzorBluetoothLeBeaconWatcherConnection;

class DongleWatcherTest : public SimulatedRadioTest {
protected:
    void SetUp() override {
        SimulatedRadioTest::SetUp();
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnLeBeaconWatcher, made), ZOR_ERR_SUCCESS);
        watcher_.reset(dynamic_cast<Watcher*>(made.release()));
        ASSERT_NE(watcher_, nullptr);
        // Hooked before any Start so that no report is missed.
        heard_.Hook(*watcher_);
    }
    void TearDown() override {
        watcher_.reset();
        SimulatedRadioTest::TearDown();
    }

    void AddBeacons() {
        // Each table entry becomes one simulated device, so every heard report can be looked up in
        // the same table.
        for (const simdevices::Beacon& beacon : simdevices::Beacons())
            dongle_.AddDevice(bled112sim::MakeBeacon(beacon));
    }

    std::unique_ptr<Watcher> watcher_;
    HeardBeacons heard_;
};

TEST_F(DongleWatcherTest, EveryFormatIsDecodedFromItsAddressAtItsRssiAndRepeatsAreKept) {
    AddBeacons();
    // These values are checked below in the last scan-parameters command: 96 and 48 go out as
    // 16-bit values, low byte first (96, 0 and 48, 0), followed by 0 for passive mode.
    watcher_->SetScanInterval(96);
    watcher_->SetScanWindow(48);
    watcher_->SetScanMode(Watcher::kPassiveScan);
    ASSERT_EQ(watcher_->Start(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return heard_.EveryFormat(3); }));
    // Expects no reports counted by heard_.OffThread().
    EXPECT_EQ(heard_.OffThread(), 0);
    for (const HeardBeacons::Heard& heard : heard_.All()) {
        const auto& table = simdevices::Beacons();
        // Each report is matched to its table entry by format, and its address and RSSI must equal
        // that entry's.
        const auto beacon = std::ranges::find(table, heard.format, &simdevices::Beacon::format);
        ASSERT_NE(beacon, table.end());
        EXPECT_EQ(heard.address, beacon->address) << heard.format;
        EXPECT_EQ(heard.rssi, beacon->rssi) << heard.format;
    }
    const auto commands = dongle_.Commands();
    // Searches from the end so the command found is the latest one, which is the one Start sent.
    const auto parameters = std::find_if(commands.rbegin(), commands.rend(),
                                         [](const auto& record) { return record.id == kBgapiGapSetScanParameters; });
    ASSERT_NE(parameters, commands.rend());
    EXPECT_THAT(parameters->parameters, testing::ElementsAre(96, 0, 48, 0, 0));

    EXPECT_EQ(watcher_->Start(), ZOR_ERR_LE_ALREADY_STARTED);
    ASSERT_EQ(watcher_->Stop(), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(dongle_.Scanning());
    // Stop also resets the scan interval to its default, and a second Stop is refused.
    EXPECT_EQ(watcher_->ScanInterval(), Watcher::kDefaultScanInterval);
    EXPECT_EQ(watcher_->Stop(), ZOR_ERR_WATCHER_NOT_RUNNING);
}

// The discovery completes while the watcher runs, and the watcher keeps hearing beacons
// afterwards. Stopping the watcher during a second discovery leaves the scan running until that
// discovery finishes as well.
TEST_F(DongleWatcherTest, ADiscoveryAndAWatcherShareTheScanWithoutStoppingEachOther) {
    AddBeacons();
    ASSERT_EQ(watcher_->Start(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(DiscoveryCompleted());
    const std::size_t before = heard_.Of("ibeacon");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return heard_.Of("ibeacon") > before + 2; }));
    EXPECT_TRUE(dongle_.Scanning());

    ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_EQ(watcher_->Stop(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(dongle_.Scanning());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return completions_.size() == 2; }));
    EXPECT_EQ(completions_, (std::vector<std::int32_t>{ZOR_ERR_SUCCESS, ZOR_ERR_SUCCESS}));
    EXPECT_FALSE(dongle_.Scanning());
}

TEST_F(DongleWatcherTest, StopsWhenTheDongleIsPulledOut) {
    ASSERT_EQ(watcher_->Start(), ZOR_ERR_SUCCESS);
    dongle_.Unplug();
    // Unplugging alone stops the watcher, and the stop is reported exactly once.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !watcher_->IsRunning(); }));
    EXPECT_EQ(heard_.Stops(), 1);
}

}  // namespace
}  // namespace zorBluetooth
