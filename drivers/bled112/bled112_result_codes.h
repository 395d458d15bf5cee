/*
 * Lists the driver's result codes as constants shared by every translation unit that includes
 * them. The blocks starting 0x50000 and 0x51000 hold the codes the radio and the serial line
 * return themselves, while 0x53000 through 0x53018 run consecutively.
 */
#pragma once

#include <cstdint>

// Codes that only the BLED112 driver raises: its block 0x53000 (the dongle's own errors and those
// of its serial line) and the rest it adds beyond the shared table of
// framework/common/result_codes.h.

inline constexpr std::int32_t ZOR_ERR_DISCOVERY_NOT_RUNNING = 0x5001D;
// Returned by the serial line's Read once Stop has been called or the stop event fires.
inline constexpr std::int32_t ZOR_ERR_BLED112_READ_STOPPED = 0x50021;
inline constexpr std::int32_t ZOR_ERR_REMOTE_NOT_CONNECTED = 0x50031;
// Raised by the serial line's Open when the eventfds or the epoll instance cannot be created or
// registered.
inline constexpr std::int32_t ZOR_ERR_BLED112_CREATE_EVENT = 0x5003C;
// Raised when the node will not open, its lock is held, it is not a terminal or TIOCEXCL fails.
inline constexpr std::int32_t ZOR_ERR_BLED112_OPEN_DEVICE = 0x5004C;
// Raised when a write fails or the wait for room is stopped or fails.
inline constexpr std::int32_t ZOR_ERR_BLED112_WRITE = 0x5004E;
inline constexpr std::int32_t ZOR_ERR_BLED112_READER_THREAD = 0x50069;

inline constexpr std::int32_t ZOR_ERR_GATT_WRITE_TOO_LONG = 0x51038;
inline constexpr std::int32_t ZOR_ERR_BLED112_CONNECTION_EVENT = 0x5103C;
// DiscoverLe returns these two when its thread cannot start or its stop event cannot be created.
inline constexpr std::int32_t ZOR_ERR_BLED112_DISCOVERY_THREAD = 0x5103D;
inline constexpr std::int32_t ZOR_ERR_BLED112_UNKNOWN_DEVICE = 0x51058;
inline constexpr std::int32_t ZOR_ERR_BLED112_DISCOVERY_EVENT = 0x5105B;
inline constexpr std::int32_t ZOR_ERR_BLED112_UNKNOWN = 0x510A8;
inline constexpr std::int32_t ZOR_ERR_GATT_UNKNOWN_PRESET = 0x510C0;

inline constexpr std::int32_t ZOR_ERR_BLED112_INVALID_PARAMETER = 0x53000;
inline constexpr std::int32_t ZOR_ERR_BLED112_WRONG_STATE = 0x53001;
inline constexpr std::int32_t ZOR_ERR_BLED112_OUT_OF_MEMORY = 0x53002;
inline constexpr std::int32_t ZOR_ERR_BLED112_NOT_IMPLEMENTED = 0x53003;
inline constexpr std::int32_t ZOR_ERR_BLED112_COMMAND_NOT_RECOGNIZED = 0x53004;
inline constexpr std::int32_t ZOR_ERR_BLED112_TIMEOUT = 0x53005;
inline constexpr std::int32_t ZOR_ERR_BLED112_NOT_CONNECTED = 0x53006;
inline constexpr std::int32_t ZOR_ERR_BLED112_FLOW = 0x53007;
inline constexpr std::int32_t ZOR_ERR_BLED112_USER_ATTRIBUTE = 0x53008;
inline constexpr std::int32_t ZOR_ERR_BLED112_CODE_0189 = 0x53009;
inline constexpr std::int32_t ZOR_ERR_BLED112_COMMAND_TOO_LONG = 0x5300A;
inline constexpr std::int32_t ZOR_ERR_BLED112_OUT_OF_BONDS = 0x5300B;
inline constexpr std::int32_t ZOR_ERR_BLED112_SCRIPT_OVERFLOW = 0x5300C;
inline constexpr std::int32_t ZOR_ERR_CONNECTION_LIMIT = 0x5300D;
inline constexpr std::int32_t ZOR_ERR_CONTROLLER_BUSY = 0x5300E;
inline constexpr std::int32_t ZOR_ERR_BLED112_COMMAND_PENDING = 0x5300F;
// Configure returns the SET_ codes, each for one step of setting up the line. On a
// pseudo-terminal, DTR and hardware flow control failures are ignored.
inline constexpr std::int32_t ZOR_ERR_BLED112_SET_HANDFLOW = 0x53010;
inline constexpr std::int32_t ZOR_ERR_BLED112_RESPONSE_TOO_LONG = 0x53011;
inline constexpr std::int32_t ZOR_ERR_BLED112_SETUP_COMM = 0x53012;
inline constexpr std::int32_t ZOR_ERR_BLED112_SET_TIMEOUTS = 0x53013;
inline constexpr std::int32_t ZOR_ERR_BLED112_SET_BAUD_RATE = 0x53014;
inline constexpr std::int32_t ZOR_ERR_BLED112_SET_DTR = 0x53015;
inline constexpr std::int32_t ZOR_ERR_BLED112_SET_LINE_CONTROL = 0x53016;
inline constexpr std::int32_t ZOR_ERR_BLED112_SET_CHARS = 0x53017;
inline constexpr std::int32_t ZOR_ERR_BLED112_PAIRING_NOT_AVAILABLE = 0x53018;
