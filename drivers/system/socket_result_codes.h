#pragma once

#include <cstdint>

// Codes of the system stack's classic links that the shared table does not name.

inline constexpr std::int32_t ZOR_ERR_LINK_STOPPED = 0x50021;  // the connect was told to stop
inline constexpr std::int32_t ZOR_ERR_RECEIVE_BUFFER_GET = 0x5002C;
inline constexpr std::int32_t ZOR_ERR_SEND_BUFFER_GET = 0x5002D;
inline constexpr std::int32_t ZOR_ERR_RECEIVE_BUFFER_SET = 0x5002E;
inline constexpr std::int32_t ZOR_ERR_SEND_BUFFER_SET = 0x5002F;
inline constexpr std::int32_t ZOR_ERR_SOCKET_CREATE = 0x50037;
inline constexpr std::int32_t ZOR_ERR_SOCKET_OPTION = 0x50038;
inline constexpr std::int32_t ZOR_ERR_SOCKET_EVENT = 0x50039;
inline constexpr std::int32_t ZOR_ERR_PEER_ADDRESS = 0x50043;
inline constexpr std::int32_t ZOR_ERR_SERVICE_REGISTER = 0x50044;
inline constexpr std::int32_t ZOR_ERR_SOCKET_WAIT = 0x5008E;
