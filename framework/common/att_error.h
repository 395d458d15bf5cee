#pragma once

#include <cstdint>
#include <optional>

namespace zorCommon {

// Framework code for a Bluetooth ATT error code, whatever stack relayed it; nothing for a code
// outside the table, which each driver maps to its own "unknown" code.
std::optional<std::int32_t> TranslateAttError(std::uint8_t attError) noexcept;

}  // namespace zorCommon
