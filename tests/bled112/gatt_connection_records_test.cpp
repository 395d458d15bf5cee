/*
 * Exercises the free functions that turn the dongle's raw bytes into records and back, with no
 * dongle or connection involved. It checks how characteristic declarations and UUIDs are parsed
 * and where a characteristic's handle range ends. It also checks how each descriptor kind is
 * decoded, including the lengths it refuses, and which kinds can be encoded for writing.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/bled112/bled112_attribute_cache.h"
#include "drivers/bled112/bled112_descriptor_value.h"
#include "framework/common/result_codes.h"

// The records a connection builds from what the dongle returns, and the bytes it writes.
namespace zorBluetooth {
namespace {

TEST(GattConnectionRecordsTest, DeclarationsHoldShortOrLongUuidsAndShortOnesAreDropped) {
    // The declaration value is a properties byte, the value handle low byte first (0x14, 0x00
    // gives 0x0014), then a 2-byte UUID low byte first (0xF4, 0xFF gives 0xFFF4).
    const auto shortUuid = ParseDeclaration(0x0013, std::vector<std::uint8_t>{0x12, 0x14, 0x00, 0xF4, 0xFF});
    ASSERT_TRUE(shortUuid);
    EXPECT_EQ(shortUuid->Properties, 0x12);
    EXPECT_EQ(shortUuid->ValueHandle, 0x0014);
    EXPECT_EQ(UuidFromBytes(shortUuid->Uuid), zorGattUuid::FromShort(0xFFF4));

    // 3 header bytes plus a 16-byte UUID make a 19-byte declaration.
    std::vector<std::uint8_t> longValue{0x0A, 0x31, 0x00};
    for (std::uint8_t i = 0; i < 16; ++i)
        longValue.push_back(i);
    const auto longUuid = ParseDeclaration(0x0030, longValue);
    ASSERT_TRUE(longUuid);
    EXPECT_EQ(longUuid->Uuid.size(), 16u);

    // Values of 4 and 10 bytes fit neither the 5-byte nor the 19-byte form, so they give no
    // record.
    EXPECT_FALSE(ParseDeclaration(0x0030, std::vector<std::uint8_t>{0x02, 0x31, 0x00, 0x01}));
    EXPECT_FALSE(ParseDeclaration(0x0030, std::vector<std::uint8_t>(10, 0x01)));
}

TEST(GattConnectionRecordsTest, LongUuidsReadFromTheLastByteToTheFirst) {
    // 8e1a0001-5c3d-4b7e-9f21-6d04a7b3c1e5 as the dongle sends it, least significant byte first.
    const std::vector<std::uint8_t> bytes{0xE5, 0xC1, 0xB3, 0xA7, 0x04, 0x6D, 0x21, 0x9F,
                                          0x7E, 0x4B, 0x3D, 0x5C, 0x01, 0x00, 0x1A, 0x8E};
    // Bytes arrive least significant first, so the last byte, 0x8E, becomes the top byte of Data1,
    // and the first byte, 0xE5, ends Data4.
    const zorGattUuid uuid = UuidFromBytes(bytes);
    ASSERT_FALSE(uuid.IsShortUuid);
    EXPECT_EQ(uuid.LongUuid.Data1, 0x8E1A0001u);
    EXPECT_EQ(uuid.LongUuid.Data2, 0x5C3D);
    EXPECT_EQ(uuid.LongUuid.Data3, 0x4B7E);
    EXPECT_EQ(uuid.LongUuid.Data4, (std::array<std::uint8_t, 8>{0x9F, 0x21, 0x6D, 0x04, 0xA7, 0xB3, 0xC1, 0xE5}));
    // The base UUID written out in full is still the 16-bit one.
    const std::vector<std::uint8_t> base{0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                         0x00, 0x10, 0x00, 0x00, 0x02, 0x29, 0x00, 0x00};
    // The Bluetooth base UUID, with 0x2902 in bytes 12 and 13, collapses to the short form.
    EXPECT_EQ(UuidFromBytes(base), zorGattUuid::FromShort(0x2902));
    // ...but only a 2-byte UUID names a descriptor kind.
    EXPECT_EQ(DescriptorKindOf(base), GattDescCustom);
    EXPECT_EQ(DescriptorKindOf(std::vector<std::uint8_t>{0x02, 0x29}), GattDescClientConfiguration);
    // 0x2906 is not one of the kinds recognised here, so it is treated as custom.
    EXPECT_EQ(DescriptorKindOf(std::vector<std::uint8_t>{0x06, 0x29}), GattDescCustom);
}

// The service spans 0x0010 to 0x001B. The first characteristic ends one handle before the next
// declaration, at 0x0013 - 1 = 0x0012. The last one runs to the service's Last handle.
TEST(GattConnectionRecordsTest, ACharacteristicEndsBeforeTheNextOneOrWithItsService) {
    zorBled112CachedService service;
    service.First = 0x0010;
    service.Last = 0x001B;
    service.Characteristics.resize(2);
    service.Characteristics[0].Handle = 0x0011;
    service.Characteristics[1].Handle = 0x0013;
    EXPECT_EQ(zorBled112AttributeCache::LastHandleOf(service, service.Characteristics[0]), 0x0012);
    EXPECT_EQ(zorBled112AttributeCache::LastHandleOf(service, service.Characteristics[1]), 0x001B);
}

// A descriptor kind, its raw bytes, and the result expected from decoding them.
struct DecodeCase {
    zorGattDescriptorType kind;
    std::vector<std::uint8_t> bytes;
    std::int32_t result;
};

class DescriptorDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DescriptorDecodeTest, RefusesValuesTooShortForTheirKind) {
    zorGattDescriptorValue value;
    EXPECT_EQ(DecodeDescriptorValue(GetParam().kind, GetParam().bytes, value), GetParam().result);
}

// Empty values are accepted for the kinds listed. A client configuration needs two bytes, so one
// is refused. A presentation format needs seven, so six are refused.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DescriptorDecodeTest,
    ::testing::Values(DecodeCase{GattDescExtendedProperties, {}, ZOR_ERR_SUCCESS},
                      DecodeCase{GattDescExtendedProperties, {0x01}, ZOR_ERR_ATT_INVALID_PDU},
                      DecodeCase{GattDescClientConfiguration, {}, ZOR_ERR_SUCCESS},
                      DecodeCase{GattDescClientConfiguration, {0x01}, ZOR_ERR_ATT_INVALID_PDU},
                      DecodeCase{GattDescClientConfiguration, {0x01, 0x00}, ZOR_ERR_SUCCESS},
                      DecodeCase{GattDescServerConfiguration, {}, ZOR_ERR_SUCCESS},
                      DecodeCase{GattDescPresentationFormat, {1, 2, 3, 4, 5, 6}, ZOR_ERR_ATT_INVALID_PDU},
                      DecodeCase{GattDescPresentationFormat, {1, 2, 3, 4, 5, 6, 7}, ZOR_ERR_SUCCESS}));

TEST(GattConnectionRecordsTest, DescriptorValuesDecodeByKind) {
    zorGattDescriptorValue value;
    // Bit 1 of the low byte is the indication flag and bit 0 the notification flag, so 0x02 sets
    // only indication.
    ASSERT_EQ(DecodeDescriptorValue(GattDescClientConfiguration, std::vector<std::uint8_t>{0x02, 0x00}, value),
              ZOR_ERR_SUCCESS);
    EXPECT_FALSE(value.IsSubscribeToNotification);
    EXPECT_TRUE(value.IsSubscribeToIndication);

    // Format and exponent are single bytes. The unit (0x27, 0x2F gives 0x2F27) and the description
    // (0x34, 0x12 gives 0x1234) are read low byte first, around a one-byte namespace.
    ASSERT_EQ(DecodeDescriptorValue(GattDescPresentationFormat,
                                    std::vector<std::uint8_t>{0x04, 0xFE, 0x27, 0x2F, 0x01, 0x34, 0x12}, value),
              ZOR_ERR_SUCCESS);
    EXPECT_EQ(value.Format, 0x04);
    EXPECT_EQ(value.Exponent, 0xFE);
    EXPECT_EQ(value.Unit, 0x2F27);
    EXPECT_EQ(value.Namespace, 0x01);
    EXPECT_EQ(value.Description, 0x1234);

    // Handles are taken two bytes at a time, low byte first; the fifth byte, 0x30, has no partner
    // and adds no handle.
    ASSERT_EQ(
        DecodeDescriptorValue(GattDescAggregateFormat, std::vector<std::uint8_t>{0x10, 0x00, 0x20, 0x01, 0x30}, value),
        ZOR_ERR_SUCCESS);
    EXPECT_EQ(value.Handles, (std::vector<std::uint16_t>{0x0010, 0x0120}));

    // User description bytes become the string as they stand.
    ASSERT_EQ(DecodeDescriptorValue(GattDescUserDescription, std::vector<std::uint8_t>{'L', 'o', 'n', 'g'}, value),
              ZOR_ERR_SUCCESS);
    EXPECT_EQ(value.UserDescription, "Long");

    // Custom values are kept as raw bytes.
    ASSERT_EQ(DecodeDescriptorValue(GattDescCustom, std::vector<std::uint8_t>{9, 8}, value), ZOR_ERR_SUCCESS);
    EXPECT_EQ(value.Value, (std::vector<std::uint8_t>{9, 8}));
}

TEST(GattConnectionRecordsTest, OnlyConfigurationsAndCustomValuesAreWritten) {
    zorGattDescriptorValue value;
    std::vector<std::uint8_t> bytes;

    value.DescriptorType = GattDescClientConfiguration;
    value.IsSubscribeToNotification = true;
    value.IsSubscribeToIndication = true;
    // Both flags give bits 0 and 1, which is 0x0003 written low byte first.
    ASSERT_EQ(EncodeDescriptorValue(value, bytes), ZOR_ERR_SUCCESS);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x03, 0x00}));

    // The same value record is reused; for a server configuration only IsBroadcast counts, and it
    // becomes bit 0.
    value.DescriptorType = GattDescServerConfiguration;
    value.IsBroadcast = true;
    ASSERT_EQ(EncodeDescriptorValue(value, bytes), ZOR_ERR_SUCCESS);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x01, 0x00}));

    value.DescriptorType = GattDescCustom;
    value.Value.assign(255, 0x5A);
    // Custom values are accepted up to 255 bytes; one more is refused.
    EXPECT_EQ(EncodeDescriptorValue(value, bytes), ZOR_ERR_SUCCESS);
    value.Value.push_back(0x5A);
    EXPECT_EQ(EncodeDescriptorValue(value, bytes), ZOR_ERR_INVALID_ARGUMENT);

    value.DescriptorType = GattDescUserDescription;
    // A user description cannot be encoded, even with a value set.
    EXPECT_EQ(EncodeDescriptorValue(value, bytes), ZOR_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace zorBluetooth
