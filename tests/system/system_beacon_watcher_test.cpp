/*
 * Runs the system radio's LE beacon watcher against simulated devices for every beacon format in a
 * shared table. Each advertisement is recorded twice: HeardBeacons decodes it by format, and
 * Received keeps the raw address and bytes. Tests compare both records against the table, and also
 * cover scan settings the stack refuses, sharing the scan with discovery, and losing the adapter.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/bluetooth/beacon_watcher_connection.h"
#include "framework/bluetooth/le_result_codes.h"
#include "tests/bluetooth/heard_beacons.h"
#include "tests/support/wait.h"
#include "tests/system/system_stack_fixture.h"
#include "tools/bluez-sim/peripheral.h"
#include "tools/sim-devices/beacons.h"

namespace zorBluetooth {
namespace {

using Watcher = CzorBluetoothLeBeaconWatcherConnection;

// The simulated stack's beacons of every format, with a watcher made by the system radio.
class SystemWatcherTest : public SystemStackTest {
protected:
    void SetUp() override {
        SystemStackTest::SetUp();
        // Every beacon device is added before the watcher exists, so all of them are on the air
        // from the first scan.
        for (const simdevices::Beacon& beacon : simdevices::Beacons())
            sim_->AddDevice(bluezsim::BeaconSetup(beacon));
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnLeBeaconWatcher, made), ZOR_ERR_SUCCESS);
        watcher_.reset(dynamic_cast<Watcher*>(made.release()));
        ASSERT_NE(watcher_, nullptr);
        watcher_->OnAdvertisementReceived.Hook(this, &SystemWatcherTest::Received);
        // heard_ is hooked after Received, so both see the same advertisements.
        heard_.Hook(*watcher_);
    }
    void TearDown() override {
        watcher_.reset();
        SystemStackTest::TearDown();
    }

    // Keeps only the address and the raw advertising bytes; the other values are checked through
    // heard_.
    void Received(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t, zorLeBytes data) {
        received_.push_back({a, {data.begin(), data.end()}});
    }

    std::unique_ptr<Watcher> watcher_;
    HeardBeacons heard_;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> received_;
};

// The table's advertisements hold their structures in the order the stack's values are rebuilt
// in, so each comes out as it went on the air.
TEST_F(SystemWatcherTest, EveryFormatIsDecodedOnTheOwnerThreadWithRepeatsAndAsItWentOnTheAir) {
    ASSERT_EQ(watcher_->Start(), ZOR_ERR_SUCCESS);
    // A running watcher leaves the stack reporting repeated advertisements.
    EXPECT_TRUE(sim_->DuplicateData());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return heard_.EveryFormat(3); }));
    // Every decoded beacon arrived on the owner thread.
    EXPECT_EQ(heard_.OffThread(), 0);
    const auto& table = simdevices::Beacons();
    for (const HeardBeacons::Heard& heard : heard_.All()) {
        // Each decoded beacon is matched to its table row by format, and must carry that row's
        // address and RSSI.
        const auto beacon = std::ranges::find(table, heard.format, &simdevices::Beacon::format);
        ASSERT_NE(beacon, table.end());
        EXPECT_EQ(heard.address, beacon->address) << heard.format;
        EXPECT_EQ(heard.rssi, beacon->rssi) << heard.format;
    }
    for (const simdevices::Beacon& beacon : table) {
        // The first raw advertisement from each table address must equal the bytes that device put
        // on the air.
        const auto advertisement =
            std::ranges::find(received_, beacon.address, &decltype(received_)::value_type::first);
        ASSERT_NE(advertisement, received_.end()) << beacon.format;
        EXPECT_EQ(advertisement->second, beacon.advertising_data) << beacon.format;
    }

    // A second Start is refused while running; Stop succeeds once and reports one stop, and a
    // second Stop is refused.
    EXPECT_EQ(watcher_->Start(), ZOR_ERR_LE_ALREADY_STARTED);
    ASSERT_EQ(watcher_->Stop(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(heard_.Stops(), 1);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !sim_->Discovering(); }));
    EXPECT_EQ(watcher_->Stop(), ZOR_ERR_WATCHER_NOT_RUNNING);
}

TEST_F(SystemWatcherTest, AScanTheStackCannotBeAskedForIsRefused) {
    struct Case {
        const char* what;
        std::uint16_t interval;
        std::uint16_t window;
        std::int32_t mode;
    };
    // Each case changes one setting from the defaults. Because every case sets all three values,
    // no case inherits the previous one's change.
    for (const Case& c :
         {Case{"passive", Watcher::kDefaultScanInterval, Watcher::kDefaultScanWindow, Watcher::kPassiveScan},
          Case{"interval", 96, Watcher::kDefaultScanWindow, Watcher::kActiveScan},
          Case{"window", Watcher::kDefaultScanInterval, 48, Watcher::kActiveScan}}) {
        watcher_->SetScanInterval(c.interval);
        watcher_->SetScanWindow(c.window);
        watcher_->SetScanMode(c.mode);
        // Each refusal leaves the watcher stopped. The check after the loop confirms no scan was
        // ever started.
        EXPECT_EQ(watcher_->Start(), ZOR_ERR_LE_SCAN_PARAMETERS) << c.what;
        EXPECT_FALSE(watcher_->IsRunning()) << c.what;
    }
    EXPECT_FALSE(sim_->Discovering());
}

TEST_F(SystemWatcherTest, ADiscoveryAndAWatcherShareTheSessionWithoutStoppingEachOther) {
    ASSERT_EQ(watcher_->Start(), ZOR_ERR_SUCCESS);
    // A discovery is started while the watcher holds the scan; both completions must be successes.
    ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return completions_.size() == 1; }));
    EXPECT_TRUE(std::ranges::count(found_, kR37) > 0);
    const std::size_t before = heard_.Of("ibeacon");
    // Waits for more than two further iBeacon decodes after the first discovery completes, so the
    // watcher is seen to outlive it.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return heard_.Of("ibeacon") > before + 2; }));
    EXPECT_TRUE(sim_->Discovering());
    EXPECT_TRUE(sim_->DuplicateData());

    ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
    // Stopping the watcher during the second discovery keeps the scan running but turns off
    // repeated advertisements.
    ASSERT_EQ(watcher_->Stop(), ZOR_ERR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_TRUE(sim_->Discovering());
    EXPECT_FALSE(sim_->DuplicateData());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return completions_.size() == 2; }));
    EXPECT_EQ(completions_, (std::vector<std::int32_t>{ZOR_ERR_SUCCESS, ZOR_ERR_SUCCESS}));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !sim_->Discovering(); }));
}

TEST_F(SystemWatcherTest, StopsWhenTheAdapterGoes) {
    ASSERT_EQ(watcher_->Start(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return heard_.Of("ibeacon") > 0; }));
    // Removing the adapter stops the watcher and reports one stop. The scan interval still reads
    // as the default afterwards.
    sim_->RemoveAdapter();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !watcher_->IsRunning(); }));
    EXPECT_EQ(heard_.Stops(), 1);
    EXPECT_EQ(watcher_->ScanInterval(), Watcher::kDefaultScanInterval);
}

}  // namespace
}  // namespace zorBluetooth
