#pragma once

#include <cstdint>

namespace zorBluetooth {

// Where the simulated stacks put the maker's two models.
inline constexpr std::uint64_t kR37 = 0x00A050000037;
inline constexpr std::uint64_t kR31 = 0x00A050000031;

}  // namespace zorBluetooth
