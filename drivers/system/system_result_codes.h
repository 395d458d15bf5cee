#pragma once

#include <cstdint>

// Codes that only the system-stack driver raises; the shared ones live in framework/common/result_codes.h.

// Switching the adapter on or off failed: rfkill holds it, or the stack refused.
inline constexpr std::int32_t ZOR_ERR_RADIO_SWITCH_FAILED = 0x5007B;
inline constexpr std::int32_t ZOR_ERR_RADIO_SWITCH_BUSY = 0x500B4;
inline constexpr std::int32_t ZOR_ERR_DISCOVERABLE_FAILED = 0x50012;
inline constexpr std::int32_t ZOR_ERR_REMOTE_DEVICE_UNKNOWN = 0x50024;
inline constexpr std::int32_t ZOR_ERR_REMOTE_NAME_UNREADABLE = 0x50068;
inline constexpr std::int32_t ZOR_ERR_REMOTE_ADDRESS_TYPE_UNKNOWN = 0x50093;
// Pairing.
inline constexpr std::int32_t ZOR_ERR_AUTHENTICATION_REGISTER_FAILED = 0x50084;
inline constexpr std::int32_t ZOR_ERR_PAIRING_METHOD_UNKNOWN = 0x5007F;
// The stack reported success, yet the device is not paired.
inline constexpr std::int32_t ZOR_ERR_NOT_PAIRED_AFTER_PAIRING = 0x50076;
inline constexpr std::int32_t ZOR_ERR_ALREADY_PAIRED = 0x51059;
