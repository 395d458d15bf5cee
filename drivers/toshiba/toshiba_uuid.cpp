/*
 * Converts a GUID to and from 16 bytes written most significant first. Data1, Data2 and Data3 go
 * byte by byte from the top down, then Data4's bytes follow in order from offset 8, so
 * FromToshibaUuid reads back what ToToshibaUuid wrote.
 */
#include "drivers/toshiba/toshiba_uuid.h"

#include <algorithm>

namespace zorBluetooth {

void ToToshibaUuid(const zorCommon::zorGuid& guid, std::uint8_t bytes[16]) noexcept {
    // Example: Data1 0x12345678 gives bytes 12 34 56 78.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(guid.Data1 >> (24 - 8 * i));
    bytes[4] = static_cast<std::uint8_t>(guid.Data2 >> 8);
    bytes[5] = static_cast<std::uint8_t>(guid.Data2);
    bytes[6] = static_cast<std::uint8_t>(guid.Data3 >> 8);
    bytes[7] = static_cast<std::uint8_t>(guid.Data3);
    std::copy(guid.Data4.begin(), guid.Data4.end(), bytes + 8);
}

zorCommon::zorGuid FromToshibaUuid(const std::uint8_t bytes[16]) noexcept {
    zorCommon::zorGuid guid{};
    for (int i = 0; i < 4; ++i)
        guid.Data1 = (guid.Data1 << 8) | bytes[i];
    guid.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::copy(bytes + 8, bytes + 16, guid.Data4.begin());
    return guid;
}

}  // namespace zorBluetooth
