/*
 * Converts a 64-bit address to and from the library's six-byte form, most significant byte first.
 */
#include "drivers/toshiba/toshiba_address.h"

namespace zorBluetooth {

// The low 48 bits map to the bytes, with bits above them dropped; 0x112233445566 gives bytes 11 22
// 33 44 55 66.
TosBtAddress ToToshibaAddress(std::uint64_t address) noexcept {
    TosBtAddress bytes{};
    for (int i = 5; i >= 0; --i, address >>= 8)
        bytes.Bytes[i] = static_cast<std::uint8_t>(address);
    return bytes;
}

// The result is always below 2^48.
std::uint64_t FromToshibaAddress(const TosBtAddress& address) noexcept {
    std::uint64_t value = 0;
    for (std::uint8_t byte : address.Bytes)
        value = (value << 8) | byte;
    return value;
}

}  // namespace zorBluetooth
