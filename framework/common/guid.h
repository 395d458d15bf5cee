#pragma once

#include <array>
#include <cstdint>

namespace zorCommon {

// A 16-byte class identifier in the layout the device classes are published in.
struct zorGuid {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::array<std::uint8_t, 8> Data4;

    friend bool operator==(const zorGuid&, const zorGuid&) = default;
};

}  // namespace zorCommon
