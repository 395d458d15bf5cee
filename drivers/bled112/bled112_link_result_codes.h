#pragma once

#include <cstdint>

// Codes the BLED112 radio and its GATT client connections raise beyond the shared table of
// framework/common/result_codes.h.

inline constexpr std::int32_t ZOR_ERR_DISCOVERY_NOT_RUNNING = 0x5001D;
inline constexpr std::int32_t ZOR_ERR_REMOTE_NOT_CONNECTED = 0x50031;
inline constexpr std::int32_t ZOR_ERR_GATT_WRITE_TOO_LONG = 0x51038;
inline constexpr std::int32_t ZOR_ERR_BLED112_CONNECTION_EVENT = 0x5103C;
inline constexpr std::int32_t ZOR_ERR_BLED112_DISCOVERY_THREAD = 0x5103D;
inline constexpr std::int32_t ZOR_ERR_BLED112_UNKNOWN_DEVICE = 0x51058;
inline constexpr std::int32_t ZOR_ERR_BLED112_DISCOVERY_EVENT = 0x5105B;
inline constexpr std::int32_t ZOR_ERR_DEVICE_NOT_FOUND = 0x5105C;
inline constexpr std::int32_t ZOR_ERR_GATT_UNKNOWN_PRESET = 0x510C0;
