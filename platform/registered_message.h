#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Process-wide message numbers by name: the same name always gives the same number, in the range
// 0xC000..0xFFFF. Returns 0 for an empty name or when the range is used up.
std::uint32_t RegisterMessage(std::string_view name) noexcept;

}  // namespace platform
