#pragma once

#include <cstdint>

// Codes that only the Toshiba driver raises; the shared ones live in framework/common/result_codes.h.
// The library does not say what most of its status values mean: those codes carry the status
// they stand for in their names.

inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STACK_FAILED = 0x50007;  // -3005, -3001
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STACK_BUSY = 0x50009;    // -3004, -3003, -3000
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_NO_RESOURCES = 0x50017;  // -1003, -3
// The caller's termination event was set before a connection started.
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_TERMINATED = 0x50021;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_INVALID_HANDLE = 0x50022;  // -10
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_NOT_READY = 0x50023;       // -7
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_PAIRING_THREAD = 0x50026;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_PORT = 0x5004B;    // -1005
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_THREAD = 0x5004F;  // -11
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_WINDOW = 0x50050;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_REGISTER_MESSAGE = 0x50051;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_EVENT = 0x50052;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1000 = 0x50053;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1001 = 0x50057;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1002 = 0x50058;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1006 = 0x50059;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1007 = 0x5005A;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1008 = 0x5005B;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1009 = 0x5005C;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1010 = 0x5005D;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1013 = 0x5005E;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1014 = 0x5005F;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1015 = 0x50060;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1019 = 0x50061;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1025 = 0x50062;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1035 = 0x50063;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1036 = 0x50064;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_3002 = 0x50065;  // and -1076
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1086 = 0x50066;
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_1100 = 0x50067;  // -1106 to -1104, -1100, -1099
inline constexpr std::int32_t ZOR_ERR_TOSHIBA_STATUS_2000 = 0x50068;  // 2000, -2012 to -1995
