#pragma once

#include <cstdint>

// Codes that only the BlueSoleil driver raises; the shared ones live in framework/common/result_codes.h.

// The SDK would not start (Btsdk_Init failed).
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_INIT_FAILED = 0x50007;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_SDK_EVENTS = 0x5006A;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_SDK_THREAD = 0x5006B;
// The SDK neither knows the device nor would add it.
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE = 0x50024;
// No free serial port for an RFCOMM link, or the port would not open.
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_NO_SERIAL_PORT = 0x5004B;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_SERIAL_PORT_OPEN = 0x5004C;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_GATT_DISCONNECT_EVENT = 0x5003D;

// The SDK's own results that the shared list has no name for.
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_INVALID_STATE = 0x50009;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_NO_RESOURCES = 0x50017;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_SERVICE_BUSY = 0x50018;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_NO_CONNECTION = 0x50019;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_CONNECTION_LOST = 0x5001A;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_REMOTE_REFUSED = 0x5001B;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_NOT_CONNECTED = 0x50031;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_HARDWARE = 0x50046;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_SMP_PAIRING_FAILED = 0x51011;
inline constexpr std::int32_t ZOR_ERR_BLUESOLEIL_SMP_UNSPECIFIED = 0x51012;
