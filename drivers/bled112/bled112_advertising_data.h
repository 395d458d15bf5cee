#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zorBluetooth {

inline constexpr std::uint8_t kAdTypeFlags = 0x01;
inline constexpr std::uint8_t kAdTypeShortenedName = 0x08;
inline constexpr std::uint8_t kAdTypeCompleteName = 0x09;

// The data bytes (after the type) of the first structure of advertising data whose type is
// `first` or `second`. Structures are a length byte and that many bytes, the first being the
// type; one that runs past the end of the data ends the search.
std::optional<std::span<const std::uint8_t>> FindAdStructure(std::span<const std::uint8_t> data, std::uint8_t first,
                                                             std::uint8_t second);

}  // namespace zorBluetooth
