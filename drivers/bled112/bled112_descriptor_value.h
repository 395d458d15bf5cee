#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "framework/bluetooth/gatt_types.h"

namespace zorBluetooth {

// Fills the members of `value` that belong to `kind` from the bytes read from a descriptor;
// ZOR_ERR_ATT_INVALID_PDU when the bytes are too few for the kind.
std::int32_t DecodeDescriptorValue(zorGattDescriptorType kind, std::span<const std::uint8_t> bytes,
                                   zorGattDescriptorValue& value);

// The bytes that write `value`: the two configuration kinds and custom descriptors can be
// written; any other kind, or a custom value over 255 bytes, is ZOR_ERR_INVALID_ARGUMENT.
std::int32_t EncodeDescriptorValue(const zorGattDescriptorValue& value, std::vector<std::uint8_t>& bytes);

}  // namespace zorBluetooth
