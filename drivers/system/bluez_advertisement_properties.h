#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/bluetooth/le_advertisement.h"

namespace zorBluetooth {

// One advertisement of an advertiser as the stack's LEAdvertisement1 properties. The stack builds
// the advertisement itself from these and sets its flags; a structure it has no property for goes
// into Data, which the stack reads only in its experimental mode.
struct zorBluezAdvertisementProperties {
    std::vector<std::string> ServiceUuids;
    std::vector<std::string> SolicitUuids;
    std::map<std::uint16_t, std::vector<std::uint8_t>> ManufacturerData;
    std::map<std::string, std::vector<std::uint8_t>> ServiceData;
    std::map<std::uint8_t, std::vector<std::uint8_t>> Data;
    std::string LocalName;
    std::optional<std::uint16_t> Appearance;
    bool IncludeTxPower = false;
    // The flags asked for LE general discoverable mode.
    bool Discoverable = false;
};

// A structure too short for its type's value is left out.
zorBluezAdvertisementProperties AdvertisementProperties(const zorLeAdvertisement& advertisement);

}  // namespace zorBluetooth
