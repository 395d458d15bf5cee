/*
 * Tests advertising on the BLED112 path in two layers. AdvertisingPayload and NamePayload turn
 * advertisements and the radio's name into raw payload bytes. A DongleAdvertiserTest gets an
 * advertiser connection from the simulated radio, starts it and reads back what the simulated
 * dongle was told: advertising mode, interval and each payload with its time. The rotation test
 * compares those times and bytes with payloads built by the same functions.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "drivers/bled112/bgapi_identifiers.h"
#include "drivers/bled112/bled112_advertising_payload.h"
#include "framework/bluetooth/advertiser_connection.h"
#include "framework/bluetooth/beacon_advertisements.h"
#include "framework/bluetooth/le_result_codes.h"
#include "tests/bled112/radio_simulator_fixture.h"

namespace zorBluetooth {
namespace {

using testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

const zorCommon::zorGuid kUuid{0xE2C56DB5, 0xDFFB, 0x48D2, {0xB0, 0x60, 0xD0, 0xF5, 0xA7, 0x10, 0x96, 0xE0}};

TEST(AdvertisingPayload, SectionsWithDataInOrderAndTheCompanyBeforeManufacturerData) {
    // Sections are encoded as length, type, then bytes, where the length counts the type byte.
    // "ab" under 0x09 gives 3, 0x09, 'a', 'b'. The empty 0x16 section is dropped. The 0xFF section
    // has length 6: the type, the company 0x004C low byte first, and three data bytes.
    const zorLeAdvertisement ad{{{0x09, 0, {'a', 'b'}}, {0x16, 0, {}}, {0xFF, 0x004C, {0x10, 0x01, 0x02}}}};
    EXPECT_THAT(AdvertisingPayload(ad), ElementsAre(3, 0x09, 'a', 'b', 6, 0xFF, 0x4C, 0x00, 0x10, 0x01, 0x02));
    // A payload whose only section is empty, and an advertisement with no sections, both give no
    // bytes.
    EXPECT_TRUE(AdvertisingPayload({{{0x09, 0, {}}}}).empty());
    EXPECT_TRUE(AdvertisingPayload({}).empty());
}

TEST(AdvertisingPayload, TheNameIsCompleteUpTo26BytesAndShortenedPastThem) {
    // The flags section 2, 0x01, 0x04 always comes first. An empty name adds nothing after it.
    EXPECT_THAT(NamePayload(""), ElementsAre(2, 0x01, 0x04));
    const std::string fits(26, 'n');
    // 3 flag bytes, 2 header bytes and 26 name bytes make the 31-byte payload. A 30-byte name is
    // cut to 26 and marked shortened with type 0x08 instead of 0x09.
    const Bytes complete = NamePayload(fits);
    ASSERT_EQ(complete.size(), 31U);
    EXPECT_THAT(Bytes(complete.begin(), complete.begin() + 5), ElementsAre(2, 0x01, 0x04, 27, 0x09));
    const Bytes shortened = NamePayload(std::string(30, 'n'));
    ASSERT_EQ(shortened.size(), 31U);
    EXPECT_THAT(Bytes(shortened.begin(), shortened.begin() + 5), ElementsAre(2, 0x01, 0x04, 27, 0x08));
}

class DongleAdvertiserTest : public SimulatedRadioTest {
protected:
    void SetUp() override {
        SimulatedRadioTest::SetUp();
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnLeAdvertiser, made), ZOR_ERR_SUCCESS);
        // CreateConnection returns the base type; the cast checks that the radio really made an
        // advertiser, and advertiser_ takes ownership.
        advertiser_.reset(dynamic_cast<CzorBluetoothLeAdvertiserConnection*>(made.release()));
        ASSERT_NE(advertiser_, nullptr);
    }
    void TearDown() override {
        // The advertiser is released before the simulated radio it belongs to is torn down.
        advertiser_.reset();
        SimulatedRadioTest::TearDown();
    }

    std::unique_ptr<CzorBluetoothLeAdvertiserConnection> advertiser_;
};

TEST_F(DongleAdvertiserTest, RotatesItsPayloadsAndTheNameEveryTenIntervals) {
    const zorLeAdvertisement ibeacon = IBeaconAdvertisement(kUuid, 1, 2, -59);
    const zorLeAdvertisement url = *EddystoneUrlAdvertisement("https://www.example.com", -20);
    // The empty middle entry gives no payload, so it is left out of the rotation.
    advertiser_->Advertisements() = {ibeacon, {}, url};
    ASSERT_EQ(advertiser_->Start(), ZOR_ERR_SUCCESS);
    // Start puts the dongle in mode 4 at interval 160, and a second Start is refused while
    // running.
    EXPECT_EQ(dongle_.Advertising().discoverable, 4);
    EXPECT_EQ(dongle_.Advertising().interval_min, 160);
    EXPECT_EQ(dongle_.Advertising().interval_max, 160);
    EXPECT_EQ(advertiser_->Start(), ZOR_ERR_ADVERTISER_RUNNING);

    // Five payloads are enough to see the cycle wrap: name, iBeacon, URL, then name and iBeacon
    // again.
    ASSERT_TRUE(dongle_.WaitUntil([&] { return dongle_.Advertised().size() >= 5; }, testsupport::kDeadline));
    ASSERT_EQ(advertiser_->Stop(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(dongle_.Advertising().discoverable, 0);

    const auto advertised = dongle_.Advertised();
    // The radio's name is longer than a payload holds: it goes out shortened.
    ASSERT_GT(Bled112Radio().LocalName().size(), 26U);
    const Bytes name = NamePayload(Bled112Radio().LocalName());
    EXPECT_EQ(name.size(), 31U);
    const std::vector<Bytes> expected{name, AdvertisingPayload(ibeacon), AdvertisingPayload(url), name,
                                      AdvertisingPayload(ibeacon)};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(advertised[i].data, expected[i]) << i;
        // Interval 160 is 100 ms; ten of them between two payloads.
        if (i > 1) {
            EXPECT_GE(advertised[i].at - advertised[i - 1].at, std::chrono::milliseconds(995)) << i;
        }
    }
}

TEST_F(DongleAdvertiserTest, NothingToSendFailsTheStartAndLeavesTheDongleQuiet) {
    // Both entries encode to nothing: one has no sections, the other has one section with no data.
    advertiser_->Advertisements() = {{}, {{{0x09, 0, {}}}}};
    EXPECT_EQ(advertiser_->Start(), ZOR_ERR_ADVERTISEMENT_EMPTY);
    EXPECT_FALSE(advertiser_->IsRunning());
    EXPECT_EQ(dongle_.Advertising().discoverable, 0);
    EXPECT_TRUE(dongle_.Advertised().empty());
    // The refused start leaves nothing running, so Stop reports that too.
    EXPECT_EQ(advertiser_->Stop(), ZOR_ERR_ADVERTISER_NOT_RUNNING);
}

}  // namespace
}  // namespace zorBluetooth
