#pragma once

#include <cstdint>

namespace zorCommon {

// Kind: 0 unknown, 2 XP, 3 Vista, 4 Windows 7, 5 Windows 8, 6 Windows 8.1, 7 Windows 10, 8 Windows 11.
struct zorOsVersion {
    bool IsIoTCore;
    std::int32_t Kind;
    std::uint16_t Build;
    std::uint16_t Major;
    std::uint16_t Minor;
};

// Fixed for the life of the process.
const zorOsVersion& OsVersion() noexcept;

bool IsIoTCore() noexcept;
std::int32_t GetOsKind() noexcept;
std::uint16_t GetOsBuild() noexcept;

}  // namespace zorCommon
