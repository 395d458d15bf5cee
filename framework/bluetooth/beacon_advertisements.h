#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/bluetooth/le_advertisement.h"
#include "framework/common/guid.h"

// Advertisements of the beacon formats the watcher decodes.
namespace zorBluetooth {

zorLeAdvertisement IBeaconAdvertisement(const zorCommon::zorGuid& proximityUuid, std::uint16_t major,
                                        std::uint16_t minor, std::int8_t measuredPower);
// Nothing for a URL without one of the four schemes, with a character Eddystone cannot carry, or
// too long for one advertising packet once compressed.
std::optional<zorLeAdvertisement> EddystoneUrlAdvertisement(std::string_view url, std::int8_t power);

}  // namespace zorBluetooth
