#pragma once

#include <optional>
#include <string_view>

#include "framework/bluetooth/gatt_types.h"

namespace zorBluetooth {

// "0000fff4-0000-1000-8000-00805f9b34fb": a UUID on the Bluetooth base becomes a short one.
std::optional<zorGattUuid> ParseUuid(std::string_view text);

}  // namespace zorBluetooth
