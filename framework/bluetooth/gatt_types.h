#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/common/guid.h"

// Records of a remote GATT attribute table, as every driver reports them.
namespace zorBluetooth {

enum zorGattOperationFlag : std::int32_t {
    GattOpDefault = 0,   // the driver's choice, normally what this connection already read
    GattOpUncached = 1,  // ask the device
    GattOpCached = 2,    // the stack's cache
};

enum zorGattProtectionLevel : std::int32_t {
    GattProtNone = 0,
    GattProtAuthentication = 1,
    GattProtEncryption = 2,
    GattProtEncryptionAndAuthentication = 3,
};

enum zorGattDescriptorType : std::int32_t {
    GattDescExtendedProperties = 0,
    GattDescUserDescription = 1,
    GattDescClientConfiguration = 2,
    GattDescServerConfiguration = 3,
    GattDescPresentationFormat = 4,
    GattDescAggregateFormat = 5,
    GattDescCustom = 6,
};

// Write procedure asked of a characteristic write; any other value, such as
// kGattWriteAsCharacteristicAllows, lets the characteristic's own properties choose.
inline constexpr std::int32_t kGattWriteWithResponse = 0;
inline constexpr std::int32_t kGattWriteWithoutResponse = 1;
inline constexpr std::int32_t kGattWriteAsCharacteristicAllows = 2;

// What a subscription asks for; any other value, such as kGattSubscribeAsCharacteristicOffers, is
// taken for a characteristic that offers only one of the two.
inline constexpr std::int32_t kGattSubscribeNotification = 0;
inline constexpr std::int32_t kGattSubscribeIndication = 1;
inline constexpr std::int32_t kGattSubscribeAsCharacteristicOffers = 2;

// A UUID on the Bluetooth base 0000xxxx-0000-1000-8000-00805F9B34FB is kept in its 16-bit form;
// any other, 32-bit ones included, in full.
struct zorGattUuid {
    bool IsShortUuid = false;
    std::uint16_t ShortUuid = 0;
    zorCommon::zorGuid LongUuid{};

    static zorGattUuid FromShort(std::uint16_t uuid) noexcept;
    static zorGattUuid FromGuid(const zorCommon::zorGuid& guid) noexcept;

    friend bool operator==(const zorGattUuid&, const zorGattUuid&) = default;
};

inline constexpr std::uint16_t kClientConfigurationUuid = 0x2902;

struct zorGattService {
    zorGattUuid Uuid;
    std::uint16_t Handle = 0;
};

struct zorGattCharacteristic {
    std::uint16_t ServiceHandle = 0;
    zorGattUuid Uuid;
    std::uint16_t Handle = 0;  // the declaration
    std::uint16_t ValueHandle = 0;
    bool IsBroadcastable = false;
    bool IsReadable = false;
    bool IsWritable = false;
    bool IsWritableWithoutResponse = false;
    bool IsSignedWritable = false;
    bool IsNotifiable = false;
    bool IsIndicatable = false;
    bool HasExtendedProperties = false;

    // The eight flags from the declaration's properties byte.
    void SetProperties(std::uint8_t properties) noexcept;
};

struct zorGattDescriptor {
    std::uint16_t ServiceHandle = 0;
    std::uint16_t CharacteristicHandle = 0;
    zorGattDescriptorType DescriptorType = GattDescCustom;
    zorGattUuid Uuid;
    std::uint16_t Handle = 0;
};

// What a descriptor holds; only the members of its type are meaningful.
struct zorGattDescriptorValue {
    zorGattDescriptorType DescriptorType = GattDescCustom;
    zorGattUuid Uuid;
    bool IsReliableWriteEnabled = false;
    bool IsAuxiliariesWritable = false;
    bool IsSubscribeToNotification = false;
    bool IsSubscribeToIndication = false;
    bool IsBroadcast = false;
    std::uint8_t Format = 0;
    std::uint8_t Exponent = 0;
    std::uint16_t Unit = 0;
    std::uint8_t Namespace = 0;
    std::uint16_t Description = 0;
    std::vector<std::uint16_t> Handles;
    std::string UserDescription;  // UTF-8
    std::vector<std::uint8_t> Value;
};

// Custom for every long UUID and every 16-bit one outside 0x2900..0x2905.
zorGattDescriptorType DescriptorTypeOf(const zorGattUuid& uuid) noexcept;

}  // namespace zorBluetooth
