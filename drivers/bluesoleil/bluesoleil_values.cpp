/*
 * Converts between the SDK's six-byte addresses and 16-byte UUIDs and the framework's 64-bit
 * addresses and GUIDs; each To function reverses its From function byte for byte.
 */
#include "drivers/bluesoleil/bluesoleil_values.h"

namespace zorBluetooth {

// Walks from byte 5 down to byte 0, so byte 0 lands in the lowest 8 bits: bytes
// {0x37,0x00,0x00,0x50,0xA0,0x00} give 0x00A050000037, and the top 16 bits stay zero.
std::uint64_t AddressFromSdk(const std::uint8_t bytes[6]) {
    std::uint64_t address = 0;
    for (int index = 5; index >= 0; --index)
        address = (address << 8) | bytes[index];
    return address;
}

// Only the low 48 bits are written; anything above them in address is dropped.
void AddressToSdk(std::uint64_t address, std::uint8_t bytes[6]) {
    for (int index = 0; index < 6; ++index)
        bytes[index] = static_cast<std::uint8_t>(address >> (8 * index));
}

// The SDK's bytes are read in order with Data1, Data2 and Data3 taken big-endian, so byte 0 is the
// top byte of Data1; Data4 is copied unchanged.
zorCommon::zorGuid GuidFromSdk(const BtsdkUuid& uuid) {
    const std::uint8_t* b = uuid.bytes;
    zorCommon::zorGuid guid{};
    guid.Data1 = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    guid.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    guid.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    for (int index = 0; index < 8; ++index)
        guid.Data4[index] = b[8 + index];
    return guid;
}

BtsdkUuid GuidToSdk(const zorCommon::zorGuid& guid) {
    BtsdkUuid uuid{};
    std::uint8_t* b = uuid.bytes;
    b[0] = static_cast<std::uint8_t>(guid.Data1 >> 24);
    b[1] = static_cast<std::uint8_t>(guid.Data1 >> 16);
    b[2] = static_cast<std::uint8_t>(guid.Data1 >> 8);
    b[3] = static_cast<std::uint8_t>(guid.Data1);
    b[4] = static_cast<std::uint8_t>(guid.Data2 >> 8);
    b[5] = static_cast<std::uint8_t>(guid.Data2);
    b[6] = static_cast<std::uint8_t>(guid.Data3 >> 8);
    b[7] = static_cast<std::uint8_t>(guid.Data3);
    for (int index = 0; index < 8; ++index)
        b[8 + index] = guid.Data4[index];
    return uuid;
}

}  // namespace zorBluetooth
