#pragma once

#include <cstdint>
#include <vector>

// What an advertiser sends: each advertisement a list of data structures.
namespace zorBluetooth {

struct zorLeAdvertisementSection {
    std::uint8_t Type;
    // Only for manufacturer data (type 0xFF); sent before Data, little-endian.
    std::uint16_t CompanyId = 0;
    std::vector<std::uint8_t> Data;

    friend bool operator==(const zorLeAdvertisementSection&, const zorLeAdvertisementSection&) = default;
};

struct zorLeAdvertisement {
    std::vector<zorLeAdvertisementSection> Sections;
};

inline constexpr std::uint8_t kAdTypeManufacturerData = 0xFF;

}  // namespace zorBluetooth
