#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock, wrapping every 49.7 days.
std::uint32_t GetTickCount() noexcept;

}  // namespace platform
