/*
 * Sizes and zeroes a connection's read buffer, falling back to a fixed default when the driver
 * gives size 0.
 */
#include "framework/communication/read_buffer.h"

#include <algorithm>
#include <new>

#include "framework/common/result_codes.h"

namespace zorCommunication {

namespace {

constexpr std::uint32_t kDefaultReadBufferSize = 1024;

}  // namespace

std::int32_t PrepareReadBuffer(std::uint32_t driverSize, std::vector<std::uint8_t>& buffer) {
    const std::uint32_t size = driverSize != 0 ? driverSize : kDefaultReadBufferSize;
    // A buffer of the right size is reused, only zeroed.
    if (buffer.size() != size) {
        try {
            buffer.resize(size);
        } catch (const std::bad_alloc&) {
            buffer.clear();
            // Also asks to return the old capacity, which clear alone keeps.
            buffer.shrink_to_fit();
            return ZOR_ERR_OUT_OF_MEMORY;
        }
    }
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorCommunication
