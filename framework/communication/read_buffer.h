#pragma once

#include <cstdint>
#include <vector>

namespace zorCommunication {

// Sizes a data connection's receive buffer to what the driver asked for (1024 bytes when it
// named no size) and clears it. ZOR_ERR_OUT_OF_MEMORY leaves the buffer empty.
std::int32_t PrepareReadBuffer(std::uint32_t driverSize, std::vector<std::uint8_t>& buffer);

}  // namespace zorCommunication
