/*
 * Builds GATT UUIDs, keeping the 16-bit form for any UUID that differs from kBaseUuid only in a
 * small Data1. It also splits a characteristic's properties byte into flags and maps a descriptor
 * UUID to its descriptor type.
 */
#include "framework/bluetooth/gatt_types.h"

namespace zorBluetooth {

namespace {

// Data1 is zero here because FromGuid zeroes the input's Data1 before it compares the two.
constexpr zorCommon::zorGuid kBaseUuid{0x00000000, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

}  // namespace

zorGattUuid zorGattUuid::FromShort(std::uint16_t uuid) noexcept {
    zorGattUuid result;
    result.IsShortUuid = true;
    result.ShortUuid = uuid;
    return result;
}

zorGattUuid zorGattUuid::FromGuid(const zorCommon::zorGuid& guid) noexcept {
    zorCommon::zorGuid rebased = guid;
    // Zeroing Data1 on a copy lets one comparison check every other field; for example, Data1
    // 0x2902 with the base tail becomes short 0x2902.
    rebased.Data1 = 0;
    // Data1 must also fit in 16 bits: 0x00012902 with the base tail stays long.
    if (guid.Data1 <= 0xFFFF && rebased == kBaseUuid) {
        return FromShort(static_cast<std::uint16_t>(guid.Data1));
    }
    zorGattUuid result;
    result.LongUuid = guid;
    return result;
}

void zorGattCharacteristic::SetProperties(std::uint8_t properties) noexcept {
    // Each bit sets one flag; for example, 0x12 sets IsReadable and IsNotifiable and clears the
    // rest.
    IsBroadcastable = (properties & 0x01) != 0;
    IsReadable = (properties & 0x02) != 0;
    IsWritableWithoutResponse = (properties & 0x04) != 0;
    IsWritable = (properties & 0x08) != 0;
    IsNotifiable = (properties & 0x10) != 0;
    IsIndicatable = (properties & 0x20) != 0;
    IsSignedWritable = (properties & 0x40) != 0;
    HasExtendedProperties = (properties & 0x80) != 0;
}

zorGattDescriptorType DescriptorTypeOf(const zorGattUuid& uuid) noexcept {
    if (!uuid.IsShortUuid || uuid.ShortUuid < 0x2900 || uuid.ShortUuid > 0x2905) {
        return GattDescCustom;
    }
    // The offset from 0x2900 is the enum value: 0x2902 gives 2, GattDescClientConfiguration.
    return static_cast<zorGattDescriptorType>(uuid.ShortUuid - 0x2900);
}

}  // namespace zorBluetooth
