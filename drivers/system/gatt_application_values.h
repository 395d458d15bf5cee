#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/bluetooth/gatt_local_params.h"

// What a local characteristic's parameter record becomes in the stack's GATT application objects.
namespace zorBluetooth {

// "0000180f-0000-1000-8000-00805f9b34fb", lower case, as the stack reads UUIDs.
std::string UuidText(const zorGattUuid& uuid);
// A 16- or 32-bit UUID on the Bluetooth base.
std::string UuidText(std::uint32_t shortUuid);

// The stack's flag strings: each property, and the protections of reads and writes where the
// characteristic is read or written at all.
std::vector<std::string> CharacteristicFlags(const zorGattLocalCharacteristicParams& params);
// A descriptor with a static value is read-only.
std::vector<std::string> DescriptorFlags(zorGattProtectionLevel read);

// The seven bytes of a presentation format descriptor (0x2904).
std::vector<std::uint8_t> PresentationFormatValue(const zorGattPresentationFormat& format);

// The error name the stack turns into the nearest ATT error (ZOR_ERR_ATT_* in). The stack maps
// only a few names; every other code goes out as org.bluez.Error.Failed.
const char* AttErrorName(std::int32_t code) noexcept;

}  // namespace zorBluetooth
