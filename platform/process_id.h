/*
 * Declares the process id accessor, as an unsigned 32-bit value.
 */
#pragma once

#include <cstdint>

namespace platform {

std::uint32_t CurrentProcessId() noexcept;

}  // namespace platform
