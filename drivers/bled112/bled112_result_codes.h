#pragma once

#include <cstdint>

// Codes that only the BLED112 driver raises; the shared ones live in framework/common/result_codes.h.

inline constexpr std::int32_t ZOR_ERR_BLED112_READ_STOPPED = 0x50021;
inline constexpr std::int32_t ZOR_ERR_BLED112_CREATE_EVENT = 0x5003C;
inline constexpr std::int32_t ZOR_ERR_BLED112_OPEN_DEVICE = 0x5004C;
inline constexpr std::int32_t ZOR_ERR_BLED112_WRITE = 0x5004E;
inline constexpr std::int32_t ZOR_ERR_BLED112_READER_THREAD = 0x50069;
