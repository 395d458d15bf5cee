#pragma once

#include <cstdint>
#include <vector>

// A remote service record as the SDP parser leaves it: each attribute's value flattened to its
// leaf elements, every sequence level gone.
namespace zorBluetooth {

struct zorSdpElement {
    std::uint8_t Type = 0;  // the descriptor byte shifted right by 3
    std::uint32_t Size = 0;
    std::vector<std::uint8_t> Data;
};

struct zorSdpAttribute {
    std::uint16_t Id = 0;
    std::vector<zorSdpElement> Elements;
};

struct zorSdpServiceRecord {
    std::uint32_t Handle = 0;
    std::vector<zorSdpAttribute> Attributes;

    // The first attribute with the identifier, or null.
    const zorSdpAttribute* Find(std::uint16_t id) const noexcept;
};

}  // namespace zorBluetooth
