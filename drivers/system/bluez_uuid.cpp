/*
 * Parses the stack's 36-character UUID text into a zorGattUuid. One on the Bluetooth base becomes
 * the short form; any other becomes a GUID whose fields are read big-endian from the text.
 */
#include "drivers/system/bluez_uuid.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace zorBluetooth {

std::optional<zorGattUuid> ParseUuid(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t at = 0;
    for (std::uint8_t& byte : bytes) {
        // A dash is passed over only at the byte boundaries checked above, so the pairs are read
        // at offsets 0, 2, 4, 6, then 9, 11 and onward.
        if (text[at] == '-') ++at;
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 2, value, 16);
        if (error != std::errc() || end != text.data() + at + 2) return std::nullopt;
        byte = static_cast<std::uint8_t>(value);
        at += 2;
    }
    constexpr std::array<std::uint8_t, 12> kBaseTail{0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                     0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    // Bytes 0 and 1 must be zero and bytes 4 to 15 must equal kBaseTail. The short value then
    // comes from bytes 2 and 3, so "0000fff4-…" gives 0xFFF4.
    if (bytes[0] == 0 && bytes[1] == 0 && std::equal(kBaseTail.begin(), kBaseTail.end(), bytes.begin() + 4))
        return zorGattUuid::FromShort(static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]));
    zorCommon::zorGuid guid{};
    guid.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                 static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    std::copy(bytes.begin() + 8, bytes.end(), guid.Data4.begin());
    return zorGattUuid::FromGuid(guid);
}

}  // namespace zorBluetooth
