#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bluezsim {

// What the service makes of a device's advertisement, as its Device1 properties show it. Without
// the service's experimental mode the structures it does not parse are not shown at all.
struct AdvertisedValues {
    std::optional<uint8_t> flags;
    std::string name;  // complete or shortened
    std::optional<int16_t> tx_power;
    std::optional<uint16_t> appearance;
    std::vector<std::string> uuids;                            // 128-bit text form
    std::map<std::string, std::vector<uint8_t>> service_data;  // by 128-bit text form
    std::map<uint16_t, std::vector<uint8_t>> manufacturer_data;
};

// A structure that runs past the end ends the walk, as the service's parser does.
AdvertisedValues ParseAdvertisement(std::span<const uint8_t> advertisement);

}  // namespace bluezsim
