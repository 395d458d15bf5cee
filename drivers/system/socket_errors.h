#pragma once

#include <cstdint>

namespace zorBluetooth {

// The framework's code for a socket call's errno value (positive or negative).
std::int32_t TranslateSocketErrno(int error) noexcept;

}  // namespace zorBluetooth
