#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/bluetooth/le_advertisement.h"

namespace zorBluetooth {

// An advertisement's sections as the dongle's advertising data: per section with data, a length
// byte, the type, the company id for manufacturer data, the data. Empty when no section has data.
// The dongle refuses data past 31 bytes; it is sent as it is.
std::vector<std::uint8_t> AdvertisingPayload(const zorLeAdvertisement& advertisement);

// The flags (no BR/EDR) and, when there is one, the name: complete when it fits in 26 bytes,
// otherwise shortened to them, so that the payload stays within 31 bytes.
std::vector<std::uint8_t> NamePayload(std::string_view name);

}  // namespace zorBluetooth
