/*
 * Drives the system radio's LE advertiser against the simulated stack. It compares the
 * advertiser's results and its started and stopped events with the advertisements the simulator
 * reports as registered. SetUp makes the advertiser through the radio and counts each OnStarted
 * and OnStopped call, which lets each test check that a refused start raises no event and that a
 * stop is reported once.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "framework/bluetooth/advertiser_connection.h"
#include "framework/bluetooth/le_result_codes.h"
#include "tests/support/wait.h"
#include "tests/system/system_stack_fixture.h"

namespace zorBluetooth {
namespace {

using testing::HasSubstr;
using Advertiser = CzorBluetoothLeAdvertiserConnection;
using Bytes = std::vector<std::uint8_t>;

// An advertisement with one manufacturer-data structure under the id 0x004C.
const zorLeAdvertisement kIBeacon{
    {{kAdTypeManufacturerData, 0x004C, Bytes{0x02, 0x15, 0xE2, 0xC5, 0x6D, 0xB5, 0xDF, 0xFB, 0x48, 0xD2, 0xB0, 0x60,
                                             0xD0, 0xF5, 0xA7, 0x10, 0x96, 0xE0, 0x00, 0x07, 0x01, 0x00, 0xC5}}}};
// The simulator's text for kIBeacon: the id as four hex digits, a colon, then the data bytes in
// lowercase hex.
const char* const kIBeaconLine = "broadcast manufacturer=004c:0215e2c56db5dffb48d2b060d0f5a71096e000070100c5";
const zorLeAdvertisement kEddystoneUrl{
    {{0x03, 0, Bytes{0xAA, 0xFE}},
     {0x16, 0, Bytes{0xAA, 0xFE, 0x10, 0xEC, 0x01, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0x07}}}};
// The simulator lists the 16-bit UUID from the first structure on the base UUID. It shows the
// service-data bytes that follow that same UUID as hex after a colon.
const char* const kEddystoneLine =
    "broadcast uuids=0000feaa-0000-1000-8000-00805f9b34fb "
    "service-data=0000feaa-0000-1000-8000-00805f9b34fb:10ec016578616d706c6507";

class SystemAdvertiserTest : public SystemStackTest {
protected:
    void SetUp() override {
        SystemStackTest::SetUp();
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnLeAdvertiser, made), ZOR_ERR_SUCCESS);
        advertiser_.reset(dynamic_cast<Advertiser*>(made.release()));
        ASSERT_NE(advertiser_, nullptr);
        advertiser_->OnStarted.Hook(this, &SystemAdvertiserTest::Started);
        advertiser_->OnStopped.Hook(this, &SystemAdvertiserTest::Stopped);
    }
    void TearDown() override {
        advertiser_.reset();
        SystemStackTest::TearDown();
    }

    void Started(Advertiser*) { ++starts_; }
    void Stopped(Advertiser*) { ++stops_; }

    std::unique_ptr<Advertiser> advertiser_;
    int starts_ = 0;
    int stops_ = 0;
};

TEST_F(SystemAdvertiserTest, EachAdvertisementIsRegisteredUntilStop) {
    // The empty advertisement in the middle is not registered, so three entries give two lines,
    // and they keep their list order.
    advertiser_->Advertisements() = {kIBeacon, zorLeAdvertisement{}, kEddystoneUrl};
    ASSERT_EQ(advertiser_->Start(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(starts_, 1);
    const std::vector<std::string> lines = sim_->Advertisements();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_THAT(lines[0], HasSubstr(kIBeaconLine));
    EXPECT_THAT(lines[1], HasSubstr(kEddystoneLine));
    // A second Start while running is refused with its own code.
    EXPECT_EQ(advertiser_->Start(), ZOR_ERR_ADVERTISER_RUNNING);

    ASSERT_EQ(advertiser_->Stop(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(stops_, 1);
    EXPECT_TRUE(sim_->Advertisements().empty());
    // After a stop, the simulator holds nothing and a second Stop is refused.
    EXPECT_EQ(advertiser_->Stop(), ZOR_ERR_ADVERTISER_NOT_RUNNING);
}

TEST_F(SystemAdvertiserTest, WhatTheStackRefusesComesBackAsTheAdvertisersCodes) {
    // A manufacturer-data structure with 28 bytes of data, which the stack refuses as too large
    // for one advertisement.
    const zorLeAdvertisement tooLong{{{kAdTypeManufacturerData, 0x0118, Bytes(28, 0x55)}}};
    struct Case {
        const char* what;
        std::vector<zorLeAdvertisement> list;
        std::int32_t code;
    };
    const Case cases[] = {
        {"nothing to send", {zorLeAdvertisement{}}, ZOR_ERR_ADVERTISEMENT_EMPTY},
        {"more than an advertisement holds", {kIBeacon, tooLong}, ZOR_ERR_ADVERTISEMENT_INVALID},
        {"more advertisements than the stack has room for", std::vector<zorLeAdvertisement>(6, kIBeacon),
         ZOR_ERR_ADVERTISING_DENIED},
    };
    // Each case is tried on the same advertiser; a refused Start must leave it stopped with
    // nothing registered, so the next case starts clean.
    for (const Case& c : cases) {
        advertiser_->Advertisements() = c.list;
        EXPECT_EQ(advertiser_->Start(), c.code) << c.what;
        EXPECT_FALSE(advertiser_->IsRunning()) << c.what;
        EXPECT_TRUE(sim_->Advertisements().empty()) << c.what;
    }
    // A refused Start raises no OnStarted.
    EXPECT_EQ(starts_, 0);
}

TEST_F(SystemAdvertiserTest, TheAdvertisementsAreRegisteredAgainWhenTheServiceComesBack) {
    advertiser_->Advertisements() = {kEddystoneUrl};
    ASSERT_EQ(advertiser_->Start(), ZOR_ERR_SUCCESS);
    // The simulator's log keeps each registration, so a second entry identical to the first shows
    // the advertisement was sent again unchanged after the restart.
    sim_->Restart();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return sim_->AdvertisingLog().size() == 2; }));
    EXPECT_EQ(sim_->AdvertisingLog()[0], sim_->AdvertisingLog()[1]);
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_TRUE(advertiser_->IsRunning());
    // The restart is handled without an OnStopped, and the advertiser still reports running.
    EXPECT_EQ(stops_, 0);
    ASSERT_EQ(sim_->Advertisements().size(), 1U);

    ASSERT_EQ(advertiser_->Stop(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(sim_->Advertisements().empty());
}

TEST_F(SystemAdvertiserTest, StopsWhenTheAdapterGoes) {
    advertiser_->Advertisements() = {kIBeacon};
    ASSERT_EQ(advertiser_->Start(), ZOR_ERR_SUCCESS);
    // With the adapter gone, the advertiser stops by itself and reports it once.
    sim_->RemoveAdapter();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !advertiser_->IsRunning(); }));
    EXPECT_EQ(stops_, 1);
}

}  // namespace
}  // namespace zorBluetooth
