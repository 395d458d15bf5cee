#pragma once

#include <cstdint>
#include <string_view>

namespace zorBluetooth {

// The framework's code for an error reply of the stack's service or of the bus: its D-Bus error
// name and, where the stack words an ATT error or a cause only there, its message.
std::int32_t TranslateBusError(std::string_view name, std::string_view message) noexcept;

// The framework's code for an errno value (positive or negative, as sd-bus returns them).
std::int32_t TranslateErrno(int error) noexcept;

}  // namespace zorBluetooth
