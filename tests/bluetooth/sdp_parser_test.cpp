/*
 * Checks ParseSdpRecords and SdpRecordToService. ParseSdpRecords turns a blob of SDP data elements
 * into records, each a handle plus attributes whose nested sequences are flattened to leaf
 * elements. SdpRecordToService picks a service UUID, RFCOMM channel, name and description out of
 * one record, or gives none. The helpers build blobs in the SDP encoding: each element is a header
 * byte, whose high five bits give the type and low three the size form, then any length bytes,
 * then the value. Record wraps a handle attribute and the given attributes in one sequence with an
 * 8-bit length.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/bluetooth/sdp_parser.h"
#include "framework/bluetooth/sdp_service.h"

namespace zorBluetooth {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Concatenates the parts in order; used to build blobs whose lengths are spelled out by hand.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// A record as a server sends it: one sequence holding the handle and then the attributes.
Bytes Record(std::uint32_t handle, std::initializer_list<Bytes> attributes) {
    // Attribute 0x0000 as a 16-bit unsigned identifier (0x09), then the handle as a 32-bit
    // unsigned value (0x0A), most significant byte first.
    Bytes body = {0x09,
                  0x00,
                  0x00,
                  0x0A,
                  static_cast<std::uint8_t>(handle >> 24),
                  static_cast<std::uint8_t>(handle >> 16),
                  static_cast<std::uint8_t>(handle >> 8),
                  static_cast<std::uint8_t>(handle)};
    for (const Bytes& attribute : attributes)
        body.insert(body.end(), attribute.begin(), attribute.end());
    // The 0x35 header takes one length byte, so the handle's 8 bytes and the attributes together
    // must total at most 255. Longer records are built by hand with 0x36 or 0x37.
    body.insert(body.begin(), {0x35, static_cast<std::uint8_t>(body.size())});
    return body;
}

// Attribute 0x0001 holding a sequence of one 16-bit UUID, 0x1101; the service tests expect it to
// give BaseUuid(0x1101).
const Bytes kSerialPortClass = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01};
// Attribute 0x0004 holding two nested sequences, {UUID 0x0100} and {UUID 0x0003, one-byte 3}.
// Flattening leaves three leaves, and the service tests read the third as channel 3.
const Bytes kRfcommChannel3 = {0x09, 0x00, 0x04, 0x35, 0x0C, 0x35, 0x03, 0x19, 0x01,
                               0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x03};
// Attribute 0x0100 with a 3-byte text.
const Bytes kNameCom = {0x09, 0x01, 0x00, 0x25, 0x03, 'C', 'O', 'M'};

// Reduces a parse to its handles in order, for the malformed cases.
std::vector<std::uint32_t> Handles(const Bytes& blob) {
    std::vector<std::uint32_t> handles;
    for (const zorSdpServiceRecord& record : ParseSdpRecords(blob))
        handles.push_back(record.Handle);
    return handles;
}

// Expands a 16-bit UUID value to the 128-bit form that service UUIDs are compared in; only the
// first field varies.
zorCommon::zorGuid BaseUuid(std::uint16_t value) {
    return {value, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}

TEST(SdpParser, FlattensEachAttributeToItsLeafElements) {
    const auto records = ParseSdpRecords(Record(0x00010005, {kSerialPortClass, kRfcommChannel3, kNameCom}));

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Handle, 0x00010005u);
    ASSERT_EQ(records[0].Attributes.size(), 3u);
    const zorSdpAttribute& protocols = records[0].Attributes[1];
    EXPECT_EQ(protocols.Id, 0x0004);
    // The two nested sequences disappear: only their three leaves remain, each with its own type,
    // size and value bytes.
    ASSERT_EQ(protocols.Elements.size(), 3u);
    EXPECT_EQ(protocols.Elements[0].Type, 3);  // UUID
    EXPECT_EQ(protocols.Elements[0].Data, (Bytes{0x01, 0x00}));
    EXPECT_EQ(protocols.Elements[1].Data, (Bytes{0x00, 0x03}));
    EXPECT_EQ(protocols.Elements[2].Type, 1);  // unsigned integer
    EXPECT_EQ(protocols.Elements[2].Size, 1u);
    EXPECT_EQ(protocols.Elements[2].Data, (Bytes{0x03}));
    const zorSdpAttribute& name = records[0].Attributes[2];
    EXPECT_EQ(name.Elements[0].Type, 4);  // text
    EXPECT_EQ(name.Elements[0].Data, (Bytes{'C', 'O', 'M'}));
}

TEST(SdpParser, ReadsEveryRecordOfAnAttributeListAndEveryLengthForm) {
    // A 0x26 text takes a two-byte length, here 0x0100, so 256 value bytes follow.
    const Bytes longName = Join({{0x09, 0x01, 0x00, 0x26, 0x01, 0x00}, Bytes(256, 'n')});
    // A 0x27 text takes a four-byte length, here 2.
    const Bytes widestName = {0x09, 0x01, 0x01, 0x27, 0x00, 0x00, 0x00, 0x02, 'h', 'i'};
    const Bytes records =
        Join({Record(0x10000, {kSerialPortClass}), Record(0x10001, {widestName}), Record(0x10002, {})});
    // A list longer than 255 bytes as a server sends it: one 16-bit sequence around the records,
    // and the long record in a 32-bit one.
    const Bytes longRecord =
        Join({{0x37, 0x00, 0x00, 0x01, 0x0C, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x03}, longName});
    // The outer 0x36 sequence takes a two-byte length, high byte first, covering both the short
    // records and the long one.
    const Bytes blob = Join({{0x36, static_cast<std::uint8_t>((records.size() + longRecord.size()) >> 8),
                              static_cast<std::uint8_t>(records.size() + longRecord.size())},
                             records,
                             longRecord});

    const auto parsed = ParseSdpRecords(blob);

    // The four records come out in blob order, whatever length form the sequence around each one
    // uses.
    ASSERT_EQ(parsed.size(), 4u);
    EXPECT_EQ(parsed[0].Handle, 0x10000u);
    EXPECT_EQ(parsed[1].Attributes.at(0).Elements.at(0).Data, (Bytes{'h', 'i'}));
    // A record holding only its handle still counts, with no attributes.
    EXPECT_TRUE(parsed[2].Attributes.empty());
    EXPECT_EQ(parsed[3].Handle, 0x10003u);
    EXPECT_EQ(parsed[3].Attributes.at(0).Elements.at(0).Size, 256u);
}

TEST(SdpParser, AnAlternativeIsOneElementHoldingAllOfIt) {
    // 0x3D is an alternative with a one-byte length of 6, holding two 16-bit UUIDs.
    const auto records =
        ParseSdpRecords(Record(1, {{0x09, 0x00, 0x01, 0x3D, 0x06, 0x19, 0x11, 0x01, 0x19, 0x11, 0x02}}));

    ASSERT_EQ(records.size(), 1u);
    const auto& elements = records[0].Attributes.at(0).Elements;
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].Type, 7);
    EXPECT_EQ(elements[0].Data, (Bytes{0x19, 0x11, 0x01, 0x19, 0x11, 0x02}));
    // A record whose class list is an alternative yields no service.
    EXPECT_FALSE(SdpRecordToService(records[0]));
}

struct MalformedCase {
    const char* what;
    Bytes blob;
    std::vector<std::uint32_t> handles;
};

TEST(SdpParser, AMalformedBlobGivesTheRecordsBeforeTheFault) {
    const Bytes good = Record(7, {kSerialPortClass});
    // Each case gives a blob and exactly the handles ParseSdpRecords must return for it, in order.
    // A handle attribute must hold a 4-byte value: with the 2-byte one, neither it nor the name
    // after it adds a record. A later record whose value runs past the blob, such as record 8, is
    // left out, while record 7 before it stays.
    const MalformedCase cases[] = {
        {"attribute before any handle", kSerialPortClass, {}},
        {"handle of 2 bytes", Join({good, {0x09, 0x00, 0x00, 0x09, 0x00, 0x08}, kNameCom}), {7}},
        {"handle cut short", Join({good, {0x09, 0x00, 0x00, 0x0A, 0x00, 0x01}}), {7}},
        {"identifier cut short", Join({good, {0x09, 0x01}}), {}},
        {"value past the blob", Join({good, Record(8, {{0x09, 0x01, 0x00, 0x25, 0x10, 'a'}})}), {7}},
        {"fixed-size value past the blob",
         Join({good, {0x09, 0x00, 0x00, 0x0A, 0, 0, 0, 8, 0x09, 0x02, 0x00, 0x0A, 1}}),
         {7}},
        {"element past its value", Join({good, Record(8, {{0x09, 0x01, 0x00, 0x35, 0x03, 0x25, 0x05, 'a'}})}), {7}},
        {"32-bit length of 4 GiB", Join({good, {0x09, 0x01, 0x00, 0x27, 0xFF, 0xFF, 0xFF, 0xFF}}), {}},
        {"length bytes cut by the value's end", Record(7, {{0x09, 0x01, 0x00, 0x35, 0x01, 0x26}}), {}},
    };
    for (const MalformedCase& c : cases) {
        EXPECT_EQ(Handles(c.blob), c.handles) << c.what;
    }
}

TEST(SdpParser, ASequenceHeaderAtTheValuesEndEndsTheValue) {
    // The sequence's 4 bytes are a UUID and then a lone 0x36 header with no length bytes. That
    // header ends the value, and the UUID stays its only element. A 0x26 text header cut the same
    // way, in the last malformed case, loses the whole record.
    const auto records = ParseSdpRecords(Record(7, {{0x09, 0x00, 0x01, 0x35, 0x04, 0x19, 0x11, 0x01, 0x36}}));

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Attributes.at(0).Elements.size(), 1u);
}

struct ServiceCase {
    const char* what;
    Bytes record;
    std::optional<zorBluetoothService> service;
};

TEST(SdpService, RecordsBecomeServices) {
    const zorCommon::zorGuid custom = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    const Bytes customClass = {0x09, 0x00, 0x01, 0x35, 0x11, 0x1C, 0x12, 0x34, 0x56, 0x78, 0x9A,
                               0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // English, UTF-16 (MIBenum 1015), base 0x0100.
    const Bytes utf16Languages = {0x09, 0x00, 0x06, 0x35, 0x09, 0x09, 0x65, 0x6E, 0x09, 0x03, 0xF7, 0x09, 0x01, 0x00};
    // The same language entry as above, but with encoding 0x006A instead of 0x03F7. The test
    // expects the name bytes to be kept as UTF-8.
    const Bytes utf8Languages = {0x09, 0x00, 0x06, 0x35, 0x09, 0x09, 0x65, 0x6E, 0x09, 0x00, 0x6A, 0x09, 0x01, 0x00};
    // Attribute 0x0101, read as the description.
    const Bytes describedSerialPort = {0x09, 0x01, 0x01, 0x25, 0x04, 'l', 'i', 'n', 'e'};
    // The channel comes only from a protocol list with a third leaf, so the two-leaf list gives 0.
    // A 32-bit class 0xABCD1105 keeps 0x1105. A class list placed after the profile list still
    // wins. Under the UTF-16 base, the name bytes 00 48 00 E9 41 are read as big-endian units
    // 0x0048 and 0x00E9, the odd 0x41 dropped, giving "H\xC3\xA9". No class or profile list, an
    // empty class list and a one-byte class element each give no service.
    const ServiceCase cases[] = {
        {"serial port on channel 3", Record(0x00010005, {kSerialPortClass, kRfcommChannel3, kNameCom}),
         zorBluetoothService{0x00010005, BaseUuid(0x1101), 3, "COM", ""}},
        {"profile list: the first profile that is not the serial port",
         Record(2, {{0x09, 0x00, 0x09, 0x35, 0x08, 0x35, 0x06, 0x19, 0x11, 0x01, 0x09, 0x01, 0x02}}),
         zorBluetoothService{2, BaseUuid(0x0102), 0, "", ""}},
        {"profile list of the serial port only",
         Record(3, {{0x09, 0x00, 0x09, 0x35, 0x05, 0x35, 0x03, 0x19, 0x11, 0x01}}),
         zorBluetoothService{3, BaseUuid(0x1101), 0, "", ""}},
        {"class list wins over the profile list",
         Record(4, {{0x09, 0x00, 0x09, 0x35, 0x05, 0x35, 0x03, 0x19, 0x11, 0x08}, kSerialPortClass}),
         zorBluetoothService{4, BaseUuid(0x1101), 0, "", ""}},
        {"protocol list of two elements has no channel",
         Record(5, {kSerialPortClass, {0x09, 0x00, 0x04, 0x35, 0x08, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x01}}),
         zorBluetoothService{5, BaseUuid(0x1101), 0, "", ""}},
        {"128-bit class", Record(6, {customClass}), zorBluetoothService{6, custom, 0, "", ""}},
        {"32-bit class keeps its low half", Record(7, {{0x09, 0x00, 0x01, 0x35, 0x05, 0x1A, 0xAB, 0xCD, 0x11, 0x05}}),
         zorBluetoothService{7, BaseUuid(0x1105), 0, "", ""}},
        {"name and description; a trailing NUL is no part of a text",
         Record(8, {kSerialPortClass, {0x09, 0x01, 0x00, 0x25, 0x04, 'C', 'O', 'M', 0}, describedSerialPort}),
         zorBluetoothService{8, BaseUuid(0x1101), 0, "COM", "line"}},
        {"UTF-8 language base",
         Record(9, {kSerialPortClass, utf8Languages, {0x09, 0x01, 0x00, 0x25, 0x02, 0xC3, 0xA9}}),
         zorBluetoothService{9, BaseUuid(0x1101), 0, "\xC3\xA9", ""}},
        {"16-bit texts; an odd last byte is dropped",
         Record(10, {kSerialPortClass, utf16Languages, {0x09, 0x01, 0x00, 0x25, 0x05, 0x00, 'H', 0x00, 0xE9, 0x41}}),
         zorBluetoothService{10, BaseUuid(0x1101), 0, "H\xC3\xA9", ""}},
        {"16-bit text with a lone surrogate is empty",
         Record(11, {kSerialPortClass, utf16Languages, {0x09, 0x01, 0x00, 0x25, 0x02, 0xD8, 0x00}}),
         zorBluetoothService{11, BaseUuid(0x1101), 0, "", ""}},
        {"invalid UTF-8 is empty", Record(12, {kSerialPortClass, {0x09, 0x01, 0x00, 0x25, 0x02, 0xC0, 0x80}}),
         zorBluetoothService{12, BaseUuid(0x1101), 0, "", ""}},
        {"no class or profile list", Record(13, {kNameCom}), std::nullopt},
        {"empty class list", Record(14, {{0x09, 0x00, 0x01, 0x35, 0x00}}), std::nullopt},
        {"class element of one byte", Record(15, {{0x09, 0x00, 0x01, 0x35, 0x02, 0x08, 0x05}}), std::nullopt},
    };
    // Each field is compared on its own, so a failure names both the field and the case.
    for (const ServiceCase& c : cases) {
        const auto records = ParseSdpRecords(c.record);
        ASSERT_EQ(records.size(), 1u) << c.what;
        const auto service = SdpRecordToService(records[0]);
        ASSERT_EQ(service.has_value(), c.service.has_value()) << c.what;
        // Nothing more to check once both sides agree there is no service.
        if (!service) continue;
        EXPECT_EQ(service->Handle, c.service->Handle) << c.what;
        EXPECT_EQ(service->Uuid, c.service->Uuid) << c.what;
        EXPECT_EQ(service->Channel, c.service->Channel) << c.what;
        EXPECT_EQ(service->Name, c.service->Name) << c.what;
        EXPECT_EQ(service->Description, c.service->Description) << c.what;
    }
}

TEST(SdpService, ATextLongerThan259CharactersIsEmpty) {
    // 259 characters fit; so do 259 of three bytes each; one more does not.
    const auto nameOf = [](Bytes text) {
        const Bytes body = Join({{0x09, 0x00, 0x00, 0x0A, 0, 0, 0, 1},
                                 kSerialPortClass,
                                 {0x09, 0x01, 0x00, 0x26, static_cast<std::uint8_t>(text.size() >> 8),
                                  static_cast<std::uint8_t>(text.size())},
                                 text});
        const auto records = ParseSdpRecords(
            Join({{0x36, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())}, body}));
        return SdpRecordToService(records.at(0))->Name;
    };
    const auto repeated = [](std::size_t count, const Bytes& character) {
        Bytes text;
        for (std::size_t k = 0; k < count; ++k)
            text.insert(text.end(), character.begin(), character.end());
        return text;
    };
    const Bytes euro = {0xE2, 0x82, 0xAC};
    const Bytes clef = {0xF0, 0x9D, 0x84, 0x9E};  // two UTF-16 units

    // The limit counts UTF-16 units, not bytes. 259 euros are 777 bytes yet fit. 129 clefs and an
    // 'a' make 259 units in 517 bytes and fit. 130 clefs make 260 units, and the name comes out
    // empty.
    EXPECT_EQ(nameOf(repeated(259, {'a'})).size(), 259u);
    EXPECT_EQ(nameOf(repeated(259, euro)).size(), 259u * 3);
    EXPECT_EQ(nameOf(repeated(260, {'a'})), "");
    EXPECT_EQ(nameOf(Join({repeated(129, clef), {'a'}})).size(), 129u * 4 + 1);
    EXPECT_EQ(nameOf(repeated(130, clef)), "");
}

}  // namespace
}  // namespace zorBluetooth
