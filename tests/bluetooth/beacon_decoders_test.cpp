/*
 * Tests the decoders on hand-built byte frames: DecodeEddystone's UID, URL and TLM frames,
 * DecodeAltBeacon, DecodeMicrosoftBeacon, DecodeRemoteId and the type-length-value walk of
 * ForEachAppleRecord. Each test checks the decoded fields against traced bytes. Frames that are
 * too short, too long or of an unhandled kind must decode to nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/bluetooth/beacon_decoders.h"

namespace {

using namespace zorBluetooth;
using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAre;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Text(const std::string& text) {
    return {text.begin(), text.end()};
}

// kSixteenGuid is the GUID whose fields read kSixteen in order, so 16-byte identifiers decoded
// here are taken big-endian, unlike the reversed UUIDs of advertisement structures.
const Bytes kSixteen{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
const zorCommon::zorGuid kSixteenGuid{0x00010203, 0x0405, 0x0607, {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}};

TEST(EddystoneDecoder, UidCarriesPowerIdentifierAndTheBytesAfterIt) {
    // Namespace 00..09, instance 0A..0F, then the two reserved bytes.
    const Bytes frame = Concat({{0x00, 0xE7}, kSixteen, {0x00, 0x00}});
    // E7 as a signed byte is -25, and the two bytes after the identifier land in Extra.
    const auto uid = std::get<zorEddystoneUid>(DecodeEddystone(frame));
    EXPECT_EQ(uid.Power, -25);
    EXPECT_EQ(uid.Identifier, kSixteenGuid);
    EXPECT_EQ(GuidBytes(uid.Identifier),
              (std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_THAT(uid.Extra, ElementsAre(0x00, 0x00));
}

TEST(EddystoneDecoder, UrlExpandsSchemeAndCodesAndSkipsWhatIsNotPrintable) {
    struct Case {
        Bytes frame;
        std::string url;
    };
    const Case cases[] = {
        {Concat({{0x10, 0xEB, 0x01}, Text("google"), {0x07}}), "https://www.google.com"},
        {Concat({{0x10, 0x00, 0x00}, Text("a"), {0x00, 0x0D}}), "http://www.a.com/.gov"},
        {Concat({{0x10, 0x00, 0x02}, Text("x"), {0x0E, 0x20, 0x7F, 0xC3}, Text("y")}), "http://xy"},
        {Concat({{0x10, 0x00, 0x03}, Text("e.co/~z!")}), "https://e.co/~z!"},
        {{0x10, 0x00, 0x02}, "http://"},
    };
    for (const Case& c : cases) {
        const auto decoded = DecodeEddystone(c.frame);
        ASSERT_TRUE(std::holds_alternative<zorEddystoneUrl>(decoded)) << c.url;
        EXPECT_EQ(std::get<zorEddystoneUrl>(decoded).Url, c.url);
    }
    EXPECT_EQ(std::get<zorEddystoneUrl>(DecodeEddystone(cases[0].frame)).Power, -21);
}

TEST(EddystoneDecoder, TlmReadsBigEndianFieldsAndFixedPointTemperature) {
    struct Case {
        std::uint8_t whole, fraction;
        double celsius;
    };
    // Battery 0B B8 is 3000 mV. Temperature is the signed whole byte plus fraction/256, so FF 80
    // is -1 + 0.5 = -0.5 and 17 40 is 23 + 0.25. PDU count and uptime read big-endian, with 00 00
    // 01 2C being 300, and the trailing AA goes to Extra.
    for (const Case c : {Case{0xFF, 0x80, -0.5}, Case{0x17, 0x40, 23.25}, Case{0x80, 0x00, -128.0}}) {
        const Bytes frame{0x20, 0x00, 0x0B, 0xB8, c.whole, c.fraction, 0x01, 0x02,
                          0x03, 0x04, 0x00, 0x00, 0x01,    0x2C,       0xAA};
        const auto tlm = std::get<zorEddystoneTlm>(DecodeEddystone(frame));
        EXPECT_EQ(tlm.BatteryMillivolts, 3000);
        EXPECT_DOUBLE_EQ(tlm.TemperatureCelsius, c.celsius);
        EXPECT_EQ(tlm.PduCount, 0x01020304U);
        EXPECT_EQ(tlm.Uptime, 300U);
        EXPECT_THAT(tlm.Extra, ElementsAre(0xAA));
    }
}

TEST(EddystoneDecoder, ShortUnknownAndBadSchemeFramesDecodeToNothing) {
    // Each frame is a byte short, lacks a required field, or has an unknown scheme or an undecoded
    // frame type, and all of them give std::monostate.
    const Bytes frames[] = {
        {},
        Concat({{0x00, 0xE7}, Bytes(kSixteen.begin(), kSixteen.end() - 1)}),  // UID of 17 bytes
        {0x10, 0xEB},                                                         // URL without scheme
        {0x10, 0xEB, 0x04, 'a'},                                              // no scheme 4
        {0x20, 0x00, 0x0B, 0xB8, 0x17, 0x40, 0, 0, 0, 1, 0, 0, 0},            // TLM of 13 bytes
        Concat({{0x30, 0xE7}, kSixteen}),                                     // EID is not decoded
    };
    for (const Bytes& frame : frames) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(DecodeEddystone(frame))) << frame.size();
    }
}

TEST(AltBeaconDecoder, ReadsItsFieldsOnlyBehindTheBeaconCode) {
    // Layout: BE AC, a 16-byte Id1, big-endian Id2 0001 and Id3 FFFE, C5 as -59, reserved 07, then
    // Extra. That is 24 bytes before Extra, so the 23-byte cut fails.
    const Bytes frame = Concat({{0xBE, 0xAC}, kSixteen, {0x00, 0x01, 0xFF, 0xFE, 0xC5, 0x07, 0x99}});
    const auto beacon = DecodeAltBeacon(frame);
    ASSERT_TRUE(beacon);
    EXPECT_EQ(beacon->Id1, kSixteenGuid);
    EXPECT_EQ(beacon->Id2, 1);
    EXPECT_EQ(beacon->Id3, 0xFFFE);
    EXPECT_EQ(beacon->ReferenceRssi, -59);
    EXPECT_EQ(beacon->Reserved, 7);
    EXPECT_THAT(beacon->Extra, ElementsAre(0x99));

    EXPECT_FALSE(DecodeAltBeacon(Bytes(frame.begin(), frame.begin() + 23)));
    Bytes wrongCode = frame;
    wrongCode[1] = 0xAD;
    EXPECT_FALSE(DecodeAltBeacon(wrongCode));
}

TEST(MicrosoftBeaconDecoder, SplitsItsBitFieldsAndTakesExactly27Bytes) {
    // Byte 1, 1011'0011, splits into high three bits 101 = 5 and low five bits 10011 = 19. Byte 2
    // gives high three bits 011 = 3, with its low bit as the flag. Byte 3 gives low four bits 0101
    // and bit 5.
    Bytes frame{0x01, 0b1011'0011, 0b0110'0000, 0b0010'0101, 0xA0, 0xA1, 0xA2, 0xA3};
    for (std::uint8_t i = 0; i < 19; ++i)
        frame.push_back(i);
    const auto beacon = DecodeMicrosoftBeacon(frame);
    ASSERT_TRUE(beacon);
    EXPECT_EQ(beacon->Scenario, 1);
    EXPECT_EQ(beacon->Byte1High, 5);
    EXPECT_EQ(beacon->Byte1Low, 19);
    EXPECT_EQ(beacon->Byte2High, 3);
    EXPECT_FALSE(beacon->Byte2Flag);
    EXPECT_EQ(beacon->Byte3Set, 0b0101);
    EXPECT_TRUE(beacon->Byte3Bit5);
    EXPECT_THAT(beacon->Bytes4, ElementsAre(0xA0, 0xA1, 0xA2, 0xA3));
    EXPECT_EQ(beacon->Bytes8.front(), 0);
    EXPECT_EQ(beacon->Bytes8.back(), 18);

    frame[2] = 0b0110'0001;
    EXPECT_TRUE(DecodeMicrosoftBeacon(frame)->Byte2Flag);
    // 8 header bytes plus 19 make exactly 27, so one fewer or one more is refused.
    for (const std::size_t size : {26, 28}) {
        Bytes other = frame;
        other.resize(size);
        EXPECT_FALSE(DecodeMicrosoftBeacon(other)) << size;
    }
}

TEST(RemoteIdDecoder, TakesTheMessageAfterTheApplicationCodeOfLongEnoughFrames) {
    // Byte 0 must be 13; 26 bytes pass and 25 fail. The message is a 25-byte view into the frame
    // itself, as the data pointer check shows.
    Bytes frame(26, 0x42);
    frame[0] = 13;
    const auto message = DecodeRemoteId(frame);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->size(), 25U);
    EXPECT_EQ(message->data(), frame.data() + 1);

    EXPECT_FALSE(DecodeRemoteId(Bytes(frame.begin(), frame.end() - 1)));
    frame[0] = 12;
    EXPECT_FALSE(DecodeRemoteId(frame));
}

// Collects each record the walk reports, in order, as the zorAppleRecord variant.
std::vector<zorAppleRecord> AppleRecords(const Bytes& data) {
    std::vector<zorAppleRecord> records;
    ForEachAppleRecord(data, [&](const auto& record) { records.emplace_back(record); });
    return records;
}

// A type byte, then the value's size cast to one byte, then the value.
Bytes Record(std::uint8_t type, Bytes value) {
    return Concat({{type, static_cast<std::uint8_t>(value.size())}, value});
}

TEST(AppleRecordDecoder, EachTypeNeedsItsMinimumLength) {
    struct Case {
        std::uint8_t type;
        std::size_t minimum;
        std::size_t alternative;
    };
    // Each case pairs a record type with the shortest value that decodes and the variant index it
    // lands in.
    const Case cases[] = {{2, 21, 0},  {3, 22, 1},  {5, 18, 2},  {6, 13, 3},  {7, 25, 4},
                          {8, 7, 5},   {9, 1, 6},   {10, 1, 7},  {11, 3, 8},  {12, 14, 9},
                          {13, 4, 10}, {14, 6, 11}, {15, 2, 12}, {16, 2, 13}, {18, 2, 14}};
    for (const Case& c : cases) {
        const auto whole = AppleRecords(Record(c.type, Bytes(c.minimum, 0x11)));
        ASSERT_EQ(whole.size(), 1U) << int{c.type};
        EXPECT_EQ(whole[0].index(), c.alternative) << int{c.type};
        EXPECT_EQ(AppleRecordType(whole[0]), c.type);
        // A short record is skipped, and the walk goes on to the next.
        const auto shortOne = AppleRecords(Concat({Record(c.type, Bytes(c.minimum - 1, 0x11)), Record(10, {0x05})}));
        ASSERT_EQ(shortOne.size(), 1U) << int{c.type};
        EXPECT_EQ(std::get<zorAppleRecord10>(shortOne[0]).Byte0, 5);
    }
    // Types without a decoder become zorAppleRecordOther, which keeps the type, even with an empty
    // value.
    for (const std::uint8_t type : {0, 1, 4, 17, 19, 255}) {
        const auto other = AppleRecords(Record(type, {}));
        ASSERT_EQ(other.size(), 1U);
        EXPECT_EQ(std::get<zorAppleRecordOther>(other[0]).Type, type);
        EXPECT_EQ(AppleRecordType(other[0]), type);
    }
}

TEST(AppleRecordDecoder, IBeaconFields) {
    const auto records = AppleRecords(Record(2, Concat({kSixteen, {0x00, 0x64, 0x12, 0x34, 0xC5}})));
    const auto& beacon = std::get<zorIBeacon>(records.at(0));
    EXPECT_EQ(beacon.ProximityUuid, kSixteenGuid);
    EXPECT_EQ(beacon.Major, 100);
    EXPECT_EQ(beacon.Minor, 0x1234);
    EXPECT_EQ(beacon.MeasuredPower, -59);
}

TEST(AppleRecordDecoder, BitFieldsStoredOrderAndOptionalTails) {
    Bytes seven(25, 0);
    seven[4] = 0xA5;
    seven[5] = 0b0101'1001;
    // Traced: type 6 reads 34 12 at offsets 5 and 6 little-endian as 0x1234. Type 7 splits A5 into
    // low 5 and high A, and 0101'1001 into bits 6 and 4 set, bit 5 clear and low nibble 9. Type 15
    // reads 01 02 03 as 0x030201, with Byte5 and Rest6 filled only when present. Type 16 splits 3C
    // into 3 and C, and its four-byte value is optional. Type 9 reads 00 00 01 00 as 0x100. Type
    // 18 sets More at 25 bytes but not at 24.
    const Bytes data = Concat({
        Record(6, {0, 1, 2, 3, 4, 0x34, 0x12, 0, 0, 0, 0, 0, 0}),
        Record(7, seven),
        Record(15, {1, 2, 0x01, 0x02, 0x03}),
        Record(15, {1, 2, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}),
        Record(16, {0x3C, 9, 0x01, 0x02, 0x03, 0x04}),
        Record(16, {0x3C, 9, 0x01, 0x02}),
        Record(9, {7, 8, 0, 0, 1, 0}),
        Record(18, Bytes(25, 0x22)),
        Record(18, Bytes(24, 0x22)),
    });
    const auto r = AppleRecords(data);
    ASSERT_EQ(r.size(), 9U);
    EXPECT_EQ(std::get<zorAppleRecord6>(r[0]).Values5[0], 0x1234);
    const auto& s = std::get<zorAppleRecord7>(r[1]);
    EXPECT_EQ(s.Byte4Low, 5);
    EXPECT_EQ(s.Byte4High, 0xA);
    EXPECT_TRUE(s.Byte5Bit6);
    EXPECT_FALSE(s.Byte5Bit5);
    EXPECT_TRUE(s.Byte5Bit4);
    EXPECT_EQ(s.Byte5Low, 9);
    EXPECT_EQ(std::get<zorAppleRecord15>(r[2]).Value2, 0x030201U);
    EXPECT_FALSE(std::get<zorAppleRecord15>(r[2]).Byte5);
    EXPECT_TRUE(std::get<zorAppleRecord15>(r[2]).Rest6.empty());
    EXPECT_EQ(std::get<zorAppleRecord15>(r[3]).Byte5, 4);
    EXPECT_THAT(std::get<zorAppleRecord15>(r[3]).Rest6, ElementsAre(5, 6));
    const auto& nearby = std::get<zorAppleRecord16>(r[4]);
    EXPECT_EQ(nearby.Byte0High, 3);
    EXPECT_EQ(nearby.Byte0Low, 0xC);
    EXPECT_EQ(nearby.Value2, 0x04030201U);
    EXPECT_FALSE(std::get<zorAppleRecord16>(r[5]).Value2);
    EXPECT_EQ(std::get<zorAppleRecord9>(r[6]).Byte1, 8);
    EXPECT_EQ(std::get<zorAppleRecord9>(r[6]).Value2, 0x100U);
    EXPECT_TRUE(std::get<zorAppleRecord18>(r[7]).More);
    EXPECT_FALSE(std::get<zorAppleRecord18>(r[8]).More);
}

TEST(AppleRecordDecoder, ARecordRunningPastTheDataEndsTheWalk) {
    // Record 12 claims 14 bytes with only two left, so the walk stops there and never reaches the
    // final record 10. A lone type byte with no length gives nothing.
    const Bytes data = Concat({Record(10, {1}), {12, 14, 0, 0}, Record(10, {2})});
    const auto records = AppleRecords(data);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(std::get<zorAppleRecord10>(records[0]).Byte0, 1);
    EXPECT_TRUE(AppleRecords({10}).empty());
    EXPECT_TRUE(AppleRecords({}).empty());
}

}  // namespace
