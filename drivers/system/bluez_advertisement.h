#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drivers/system/bus_value.h"

namespace zorBluetooth {

// What the stack's service reports of a device's last advertisement. Without its experimental
// mode the service gives no advertisement as it came, only these values parsed from it;
// AdvertisingData holds the structures it did not parse, when that mode is on.
struct zorBluezAdvertisedValues {
    std::vector<std::uint8_t> flags;  // AdvertisingFlags
    std::string name;
    std::optional<std::int64_t> txPower;
    std::optional<std::int64_t> appearance;
    std::vector<std::string> uuids;
    std::map<std::string, std::vector<std::uint8_t>> serviceData;
    std::map<std::uint16_t, std::vector<std::uint8_t>> manufacturerData;
    std::map<std::uint8_t, std::vector<std::uint8_t>> advertisingData;
};

// The values of a device's properties as read from the service.
zorBluezAdvertisedValues AdvertisedValues(const BusProperties& device);

// The advertisement rebuilt as advertising-data structures, for the watcher's splitter: flags,
// complete name, transmit power, appearance, the service UUIDs by their size, service data,
// manufacturer data, then the unparsed structures. A UUID that is not one and a structure longer
// than a length byte can say are left out.
std::vector<std::uint8_t> RebuildAdvertisement(const zorBluezAdvertisedValues& values);

}  // namespace zorBluetooth
