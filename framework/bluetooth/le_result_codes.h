#pragma once

#include <cstdint>

// Codes of beacon watchers and advertisers that their drivers share.
namespace zorBluetooth {

inline constexpr std::int32_t ZOR_ERR_WATCHER_RUNNING = 0x51031;
inline constexpr std::int32_t ZOR_ERR_ADVERTISER_RUNNING = 0x51033;
inline constexpr std::int32_t ZOR_ERR_ADVERTISER_START_EVENT = 0x51035;
inline constexpr std::int32_t ZOR_ERR_ADVERTISER_STOP_EVENT = 0x51036;
inline constexpr std::int32_t ZOR_ERR_ADVERTISER_THREAD = 0x51037;
// The stack refused the scan's interval, window or mode.
inline constexpr std::int32_t ZOR_ERR_LE_SCAN_PARAMETERS = 0x510A9;
// No advertisement of the list has anything to send.
inline constexpr std::int32_t ZOR_ERR_ADVERTISEMENT_EMPTY = 0x510BB;
// The stack refused to advertise.
inline constexpr std::int32_t ZOR_ERR_ADVERTISING_DENIED = 0x510BC;
// The stack refused the advertisement's data.
inline constexpr std::int32_t ZOR_ERR_ADVERTISEMENT_INVALID = 0x510BD;
// Started already, or asked for what the stack cannot do while it runs.
inline constexpr std::int32_t ZOR_ERR_LE_ALREADY_STARTED = 0x510C2;

}  // namespace zorBluetooth
