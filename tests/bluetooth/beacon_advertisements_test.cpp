/*
 * Round-trips the beacon builders through the decoders: an advertisement built by
 * IBeaconAdvertisement or EddystoneUrlAdvertisement must decode back to its inputs, and URLs the
 * encoding cannot carry must be refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/bluetooth/beacon_advertisements.h"
#include "framework/bluetooth/beacon_decoders.h"

namespace {

using namespace zorBluetooth;
using testing::ElementsAre;

TEST(BeaconAdvertisements, IBeaconDecodesBackToWhatWasAsked) {
    const zorCommon::zorGuid uuid{0xE2C56DB5, 0xDFFB, 0x48D2, {0xB0, 0x60, 0xD0, 0xF5, 0xA7, 0x10, 0x96, 0xE0}};
    const zorLeAdvertisement ad = IBeaconAdvertisement(uuid, 1, 0xBEEF, -59);
    ASSERT_EQ(ad.Sections.size(), 1U);
    EXPECT_EQ(ad.Sections[0].Type, kAdTypeManufacturerData);
    EXPECT_EQ(ad.Sections[0].CompanyId, kAppleCompanyId);
    std::vector<zorIBeacon> beacons;
    // The generic lambda is called for every record type; if constexpr keeps only the zorIBeacon
    // ones.
    ForEachAppleRecord(ad.Sections[0].Data, [&](const auto& r) {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, zorIBeacon>) beacons.push_back(r);
    });
    ASSERT_EQ(beacons.size(), 1U);
    EXPECT_EQ(beacons[0].ProximityUuid, uuid);
    EXPECT_EQ(beacons[0].Major, 1);
    EXPECT_EQ(beacons[0].Minor, 0xBEEF);
    EXPECT_EQ(beacons[0].MeasuredPower, -59);
}

TEST(BeaconAdvertisements, EddystoneUrlIsCompressedAndDecodesBack) {
    struct Case {
        std::string url;
        std::vector<std::uint8_t> encoded;  // scheme code and what follows
    };
    const Case cases[] = {
        {"https://www.example.com/", {1, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0}},
        {"http://a.com", {2, 'a', 7}},
        {"https://b.org/x.gov", {3, 'b', 1, 'x', 13}},
        {"http://www.x.info/y", {0, 'x', 4, 'y'}},
    };
    for (const Case& c : cases) {
        const auto ad = EddystoneUrlAdvertisement(c.url, -20);
        ASSERT_TRUE(ad) << c.url;
        ASSERT_EQ(ad->Sections.size(), 2U);
        EXPECT_THAT(ad->Sections[0].Data, ElementsAre(0xAA, 0xFE));
        const std::vector<std::uint8_t>& data = ad->Sections[1].Data;
        // The encoding starts at byte 4; the subspan at offset 2 hands DecodeEddystone the frame
        // from its type byte, which is followed by the power byte.
        ASSERT_GT(data.size(), 4U);
        EXPECT_EQ(std::vector(data.begin() + 4, data.end()), c.encoded) << c.url;
        const auto decoded = DecodeEddystone(std::span(data).subspan(2));
        EXPECT_EQ(std::get<zorEddystoneUrl>(decoded).Url, c.url);
        EXPECT_EQ(std::get<zorEddystoneUrl>(decoded).Power, -20);
    }
}

TEST(BeaconAdvertisements, EddystoneUrlRefusesWhatItCannotCarry) {
    EXPECT_FALSE(EddystoneUrlAdvertisement("ftp://example.com", 0));
    EXPECT_FALSE(EddystoneUrlAdvertisement("https://exa mple.com", 0));
    // The host plus one expansion code may take at most 17 bytes: 17 letters and .com make 18 and
    // are refused, while 16 letters make 17.
    EXPECT_FALSE(EddystoneUrlAdvertisement("https://abcdefghijklmnopq.com", 0));  // 18 bytes
    EXPECT_TRUE(EddystoneUrlAdvertisement("https://abcdefghijklmnop.com", 0));    // 17
}

}  // namespace
