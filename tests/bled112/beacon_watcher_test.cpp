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
#include "tools/bled112-sim/beacon_devices.h"
#include "tools/sim-devices/beacons.h"

namespace zorBluetooth {
namespace {

using Watcher = CzorBluetoothLeBeaconWatcherConnection;

struct Heard {
    std::string format;
    std::uint64_t address;
    std::int32_t rssi;
};

class DongleWatcherTest : public SimulatedRadioTest {
protected:
    void SetUp() override {
        SimulatedRadioTest::SetUp();
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnLeBeaconWatcher, made), ZOR_ERR_SUCCESS);
        watcher_.reset(dynamic_cast<Watcher*>(made.release()));
        ASSERT_NE(watcher_, nullptr);
        watcher_->OnIBeacon.Hook(this, &DongleWatcherTest::IBeacon);
        watcher_->OnEddystoneUrl.Hook(this, &DongleWatcherTest::Url);
        watcher_->OnEddystoneUid.Hook(this, &DongleWatcherTest::Uid);
        watcher_->OnEddystoneTlm.Hook(this, &DongleWatcherTest::Tlm);
        watcher_->OnAltBeacon.Hook(this, &DongleWatcherTest::AltBeacon);
        watcher_->OnMicrosoftBeacon.Hook(this, &DongleWatcherTest::Microsoft);
        watcher_->OnRemoteId.Hook(this, &DongleWatcherTest::RemoteId);
        watcher_->OnAppleRecord16.Hook(this, &DongleWatcherTest::Apple16);
        watcher_->OnStopped.Hook(this, &DongleWatcherTest::Stopped);
    }
    void TearDown() override {
        watcher_.reset();
        SimulatedRadioTest::TearDown();
    }

    void AddBeacons() {
        for (const simdevices::Beacon& beacon : simdevices::Beacons())
            dongle_.AddDevice(bled112sim::MakeBeacon(beacon));
    }

    std::size_t HeardOf(const std::string& format) const {
        return static_cast<std::size_t>(std::ranges::count(heard_, format, &Heard::format));
    }

    void Add(const char* format, std::uint64_t address, std::int32_t rssi) {
        heard_.push_back({format, address, rssi});
    }
    void IBeacon(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorIBeacon& b) {
        if (b.Major == simdevices::beacon::kIBeaconMajor && b.Minor == simdevices::beacon::kIBeaconMinor)
            Add("ibeacon", a, r);
    }
    void Url(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorEddystoneUrl& url) {
        if (url.Url == simdevices::beacon::kEddystoneUrl) Add("eddystone-url", a, r);
    }
    void Uid(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorEddystoneUid&) {
        Add("eddystone-uid", a, r);
    }
    void Tlm(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorEddystoneTlm& tlm) {
        if (tlm.PduCount == simdevices::beacon::kTlmPduCount) Add("eddystone-tlm", a, r);
    }
    void AltBeacon(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, std::uint16_t company,
                   const zorAltBeacon&) {
        if (company == simdevices::beacon::kAltBeaconCompany) Add("altbeacon", a, r);
    }
    void Microsoft(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorMicrosoftBeacon&) {
        Add("microsoft", a, r);
    }
    void RemoteId(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, zorLeBytes message) {
        if (message.size() == 26) Add("remote-id", a, r);
    }
    void Apple16(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorAppleRecord16&) {
        Add("apple-16", a, r);
    }
    void Stopped(Watcher*) { ++stops_; }

    std::unique_ptr<Watcher> watcher_;
    std::vector<Heard> heard_;
    int stops_ = 0;
};

TEST_F(DongleWatcherTest, EveryFormatIsDecodedFromItsAddressAtItsRssiAndRepeatsAreKept) {
    AddBeacons();
    watcher_->SetScanInterval(96);
    watcher_->SetScanWindow(48);
    watcher_->SetScanMode(Watcher::kPassiveScan);
    ASSERT_EQ(watcher_->Start(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        return std::ranges::all_of(simdevices::Beacons(), [&](const auto& b) { return HeardOf(b.format) >= 3; });
    }));
    for (const Heard& heard : heard_) {
        const auto& table = simdevices::Beacons();
        const auto beacon = std::ranges::find(table, heard.format, &simdevices::Beacon::format);
        ASSERT_NE(beacon, table.end());
        EXPECT_EQ(heard.address, beacon->address) << heard.format;
        EXPECT_EQ(heard.rssi, beacon->rssi) << heard.format;
    }
    const auto commands = dongle_.Commands();
    const auto parameters = std::find_if(commands.rbegin(), commands.rend(),
                                         [](const auto& record) { return record.id == kBgapiGapSetScanParameters; });
    ASSERT_NE(parameters, commands.rend());
    EXPECT_THAT(parameters->parameters, testing::ElementsAre(96, 0, 48, 0, 0));

    EXPECT_EQ(watcher_->Start(), ZOR_ERR_LE_ALREADY_STARTED);
    ASSERT_EQ(watcher_->Stop(), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(dongle_.Scanning());
    EXPECT_EQ(watcher_->ScanInterval(), Watcher::kDefaultScanInterval);
    EXPECT_EQ(watcher_->Stop(), ZOR_ERR_WATCHER_NOT_RUNNING);
}

TEST_F(DongleWatcherTest, ADiscoveryAndAWatcherShareTheScanWithoutStoppingEachOther) {
    AddBeacons();
    ASSERT_EQ(watcher_->Start(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(DiscoveryCompleted());
    const std::size_t before = HeardOf("ibeacon");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return HeardOf("ibeacon") > before + 2; }));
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
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !watcher_->IsRunning(); }));
    EXPECT_EQ(stops_, 1);
}

}  // namespace
}  // namespace zorBluetooth
