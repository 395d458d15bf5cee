/*
 * Encodes and decodes the 4-byte BGAPI header, the little-endian integers and device addresses in
 * payloads, and the address-type values the dongle uses. In the header, byte 0 holds the event bit
 * (0x80) and the top 3 bits of an 11-bit payload length, byte 1 holds the low 8 length bits, and
 * bytes 2 and 3 hold the identifier, high byte first.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/bluetooth/radio_types.h"

namespace zorBluetooth {

// BGAPI packet: 4 header bytes, then up to 2047 payload bytes.
inline constexpr std::size_t kBgapiHeaderSize = 4;
// 2047 is the largest 11-bit length: 3 bits in byte 0 and 8 bits in byte 1.
inline constexpr std::size_t kBgapiMaxPayload = 2047;
inline constexpr std::size_t kBgapiMaxPacket = kBgapiHeaderSize + kBgapiMaxPayload;

// Identifier of no outstanding command.
inline constexpr std::uint16_t kBgapiNoCommand = 0xFFFF;

// Never sets the event bit. A length above 2047 loses its high bits to the 0x07 mask. For example,
// length 300 (0x12C) becomes 0x01 0x2C, and identifier 0x0402 becomes 0x04 0x02.
inline void EncodeBgapiHeader(std::uint8_t* header, std::uint16_t identifier, std::size_t payloadLength) {
    header[0] = static_cast<std::uint8_t>((payloadLength >> 8) & 0x07);
    header[1] = static_cast<std::uint8_t>(payloadLength & 0xFF);
    header[2] = static_cast<std::uint8_t>(identifier >> 8);
    header[3] = static_cast<std::uint8_t>(identifier & 0xFF);
}

// Only bit 7 of the first byte is tested; EncodeBgapiHeader never sets it.
inline bool BgapiIsEvent(const std::uint8_t* header) {
    return (header[0] & 0x80) != 0;
}

inline std::size_t BgapiPayloadLength(const std::uint8_t* header) {
    // The event bit is masked off. For example, header bytes 0x81 0x05 give (1 << 8) | 5 = 261.
    return (static_cast<std::size_t>(header[0] & 0x07) << 8) | header[1];
}

inline std::uint16_t BgapiIdentifier(const std::uint8_t* header) {
    // The identifier is read high byte first, unlike the little-endian integers inside payloads.
    return static_cast<std::uint16_t>((header[2] << 8) | header[3]);
}

inline std::uint16_t ReadLe16(const std::uint8_t* p) {
    // For example, bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint8_t* WriteLe16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    // Returns the position after the written bytes, so several writes can be chained.
    return p + 2;
}

inline std::uint8_t* WriteLe32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return p + 4;
}

// A device address travels as 6 bytes, least significant first.
inline std::uint64_t ReadBdAddress(const std::uint8_t* p) {
    std::uint64_t address = 0;
    // Walks from the last byte, so p[5] ends up most significant. For example, bytes 01 02 03 04
    // 05 06 give 0x060504030201.
    for (int i = 5; i >= 0; --i)
        address = (address << 8) | p[i];
    return address;
}

inline std::uint8_t* WriteBdAddress(std::uint8_t* p, std::uint64_t address) {
    // Writes the low 6 bytes, least significant first; the top two bytes of the 64-bit value are
    // dropped.
    for (int i = 0; i < 6; ++i)
        p[i] = static_cast<std::uint8_t>(address >> (8 * i));
    return p + 6;
}

// The dongle's address types; any other value it sends is AddressOther.
inline constexpr std::uint8_t kDongleAddressPublic = 0;
inline constexpr std::uint8_t kDongleAddressRandom = 1;
// What the dongle is given for a type it has no value of its own for.
inline constexpr std::uint8_t kDongleAddressOther = 2;

inline std::int32_t AddressTypeFromDongle(std::uint8_t type) {
    // Only 0 and 1 are told apart; every other value becomes AddressOther.
    return type == kDongleAddressPublic ? AddressPublic : type == kDongleAddressRandom ? AddressRandom : AddressOther;
}

inline std::uint8_t AddressTypeToDongle(std::int32_t type) {
    // Framework types other than public and random go to the dongle as 2.
    return type == AddressPublic   ? kDongleAddressPublic
           : type == AddressRandom ? kDongleAddressRandom
                                   : kDongleAddressOther;
}

}  // namespace zorBluetooth
