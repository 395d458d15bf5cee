/*
 * Formats the low 48 bits of a device address as upper-case hex, most significant byte first,
 * either bare or colon-separated in parentheses.
 */
#include "framework/bluetooth/address_format.h"

#include <cstdio>

namespace zorBluetooth {

std::string FormatAddress(std::uint64_t address) {
    char text[24];
    // The precision zero-pads to twelve digits, so 0x1A gives 00000000001A, while set bits above
    // 48 add digits.
    const int length = std::snprintf(text, sizeof text, "%.12llX", static_cast<unsigned long long>(address));
    return std::string(text, static_cast<std::size_t>(length));
}

std::string FormatAddressColon(std::uint64_t address) {
    const auto byte = [address](int index) { return static_cast<unsigned>((address >> (8 * index)) & 0xFF); };
    char text[24];
    const int length = std::snprintf(text, sizeof text, "(%.2X:%.2X:%.2X:%.2X:%.2X:%.2X)", byte(5), byte(4), byte(3),
                                     byte(2), byte(1), byte(0));
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace zorBluetooth
