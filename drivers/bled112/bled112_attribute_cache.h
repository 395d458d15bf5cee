#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framework/bluetooth/gatt_types.h"

namespace zorBluetooth {

// What a connection has learnt of the remote attribute table. UUIDs are kept as received: 2 bytes
// for a 16-bit UUID, else 16 bytes, least significant first.
struct zorBled112CachedDescriptor {
    std::uint16_t Handle = 0;
    std::vector<std::uint8_t> Uuid;
};

struct zorBled112CachedCharacteristic {
    std::uint16_t Handle = 0;  // the declaration
    std::uint8_t Properties = 0;
    std::uint16_t ValueHandle = 0;
    std::vector<std::uint8_t> Uuid;
    bool ValueCached = false;
    std::vector<std::uint8_t> Value;
    bool DescriptorsRead = false;
    std::vector<zorBled112CachedDescriptor> Descriptors;
};

struct zorBled112CachedService {
    std::uint16_t First = 0;
    std::uint16_t Last = 0;
    std::vector<std::uint8_t> Uuid;
    bool CharacteristicsRead = false;
    std::vector<zorBled112CachedCharacteristic> Characteristics;
};

struct zorBled112AttributeCache {
    bool ServicesRead = false;
    std::vector<zorBled112CachedService> Services;

    zorBled112CachedService* FindService(std::uint16_t first);
    // The characteristic with that declaration handle, or null.
    static zorBled112CachedCharacteristic* FindCharacteristic(zorBled112CachedService& service,
                                                              std::uint16_t declaration);
    // The service's last handle for its last characteristic, else the next declaration's handle - 1.
    static std::uint16_t LastHandleOf(const zorBled112CachedService& service,
                                      const zorBled112CachedCharacteristic& characteristic);
};

// A characteristic declaration's value: properties, value handle, UUID. None when it is too short
// to hold them.
std::optional<zorBled112CachedCharacteristic> ParseDeclaration(std::uint16_t handle,
                                                               std::span<const std::uint8_t> value);

// 2 bytes: a 16-bit UUID; otherwise 16 bytes, least significant first (missing bytes read as 0).
zorGattUuid UuidFromBytes(std::span<const std::uint8_t> bytes);
// 0x2900 to 0x2905 name their kinds; every other UUID, and every 128-bit one, is custom.
zorGattDescriptorType DescriptorKindOf(std::span<const std::uint8_t> uuid);

}  // namespace zorBluetooth
