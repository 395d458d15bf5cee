/*
 * Checks the conversions behind GATT values: a GUID stays a short UUID only when it matches the
 * base in every field but the low 16 bits of Data1, descriptor types come from short UUIDs, each
 * properties bit sets one flag, and a characteristic-changed message keeps its own copy of the
 * data. Each test runs its checks over a table of cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/bluetooth/gatt_messages.h"
#include "framework/bluetooth/gatt_types.h"
#include "framework/bluetooth/radio_types.h"

namespace {

using namespace zorBluetooth;
using zorCommon::zorGuid;

// Only Data1 varies, so Based(0xFFF0) is short, while Based(0x0001FFF0) sets bits above 16 and is
// 32-bit.
constexpr zorGuid Based(std::uint32_t data1) {
    return {data1, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}

TEST(GattTypes, OnlyA16BitUuidOnTheBaseIsKeptShort) {
    struct Case {
        zorGuid guid;
        bool isShort;
        std::uint16_t shortUuid;
    };
    // The last two rows keep a short Data1 but change the final tail byte or Data2, so only a full
    // match on the base counts as short.
    const Case cases[] = {
        {Based(0xFFF0), true, 0xFFF0},
        {Based(0x2902), true, 0x2902},
        {Based(0x0001FFF0), false, 0},  // 32-bit
        {{0xFFF0, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFC}}, false, 0},
        {{0xFFF0, 0x0001, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}}, false, 0},
    };
    for (const Case& c : cases) {
        const zorGattUuid uuid = zorGattUuid::FromGuid(c.guid);
        EXPECT_EQ(uuid.IsShortUuid, c.isShort) << std::hex << c.guid.Data1;
        EXPECT_EQ(uuid.ShortUuid, c.shortUuid);
        if (!c.isShort) {
            EXPECT_EQ(uuid.LongUuid, c.guid);
        }
    }
}

TEST(GattTypes, DescriptorTypeComesFromTheShortUuid) {
    for (std::uint16_t uuid = 0x2900; uuid <= 0x2905; ++uuid) {
        // Short UUIDs 0x2900 to 0x2905 map in order to types 0 to 5; for example, 0x2903 gives 3.
        EXPECT_EQ(DescriptorTypeOf(zorGattUuid::FromShort(uuid)), uuid - 0x2900);
    }
    EXPECT_EQ(DescriptorTypeOf(zorGattUuid::FromShort(0x2906)), GattDescCustom);
    EXPECT_EQ(DescriptorTypeOf(zorGattUuid::FromShort(0x28FF)), GattDescCustom);
    // A 32-bit value whose low 16 bits are 0x2902 is still custom, because it is not a short UUID.
    EXPECT_EQ(DescriptorTypeOf(zorGattUuid::FromGuid(Based(0x00012902))), GattDescCustom);
}

TEST(GattTypes, PropertiesByteSetsEachFlag) {
    const std::pair<std::uint8_t, bool zorGattCharacteristic::*> bits[] = {
        {0x01, &zorGattCharacteristic::IsBroadcastable},
        {0x02, &zorGattCharacteristic::IsReadable},
        {0x04, &zorGattCharacteristic::IsWritableWithoutResponse},
        {0x08, &zorGattCharacteristic::IsWritable},
        {0x10, &zorGattCharacteristic::IsNotifiable},
        {0x20, &zorGattCharacteristic::IsIndicatable},
        {0x40, &zorGattCharacteristic::IsSignedWritable},
        {0x80, &zorGattCharacteristic::HasExtendedProperties},
    };
    for (const auto& [bit, flag] : bits) {
        zorGattCharacteristic characteristic;
        characteristic.SetProperties(bit);
        // A byte with a single bit set must turn on only that bit's flag, and every other flag
        // read through its member pointer stays false.
        for (const auto& [other, otherFlag] : bits) {
            EXPECT_EQ(characteristic.*otherFlag, other == bit) << "bit " << int(bit) << " flag of " << int(other);
        }
    }
}

TEST(GattTypes, CharacteristicChangedMessageCarriesItsOwnCopy) {
    std::uint8_t value[62];
    for (std::size_t i = 0; i < sizeof value; ++i) {
        value[i] = static_cast<std::uint8_t>(i);
    }
    auto* message = CzorBluetoothLeCharacteristicChangedMessage::Create(ApiBled112, 0x001A, value, sizeof value);
    // Overwriting the caller's buffer after Create shows the message copied it, since Data()[0]
    // still reads 0.
    value[0] = 0xFF;

    EXPECT_EQ(message->Id(), 30);
    EXPECT_EQ(message->Api(), ApiBled112);
    EXPECT_EQ(message->Handle(), 0x001Au);
    ASSERT_EQ(message->Length(), 62u);
    EXPECT_EQ(message->Data()[0], 0);
    EXPECT_EQ(message->Data()[61], 61);
    message->Release();

    for (const std::uint8_t* data :
         {static_cast<const std::uint8_t*>(nullptr), static_cast<const std::uint8_t*>(value)}) {
        // Both kinds of empty input, a null pointer with length 4 and a real buffer with length 0,
        // give no data and length 0.
        auto* empty = CzorBluetoothLeCharacteristicChangedMessage::Create(ApiBled112, 0x001A, data, data ? 0 : 4);
        EXPECT_EQ(empty->Data(), nullptr);
        EXPECT_EQ(empty->Length(), 0u);
        empty->Release();
    }
}

}  // namespace
