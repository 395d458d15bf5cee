#pragma once

#include <cstdint>

namespace zorBluetooth {

// The framework's code for a status the library left.
std::int32_t ToshibaStatusToResult(std::int32_t status) noexcept;

}  // namespace zorBluetooth
