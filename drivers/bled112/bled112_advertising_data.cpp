/*
 * Searches advertising data for the first structure of either type and returns its data bytes.
 */
#include "drivers/bled112/bled112_advertising_data.h"

namespace zorBluetooth {

std::optional<std::span<const std::uint8_t>> FindAdStructure(std::span<const std::uint8_t> data, std::uint8_t first,
                                                             std::uint8_t second) {
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t length = data[at];
        // A length byte that runs past the end stops the search. For example, length 5 at position
        // 8 of 10 bytes fails because 5 > 1.
        if (length > data.size() - at - 1) break;
        if (length > 0 && (data[at + 1] == first || data[at + 1] == second)) return data.subspan(at + 2, length - 1);
        at += 1 + length;
    }
    return std::nullopt;
}

}  // namespace zorBluetooth
