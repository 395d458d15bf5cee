#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "framework/common/guid.h"

// The beacon formats as their decoders deliver them. Spans point into the frame they were read
// from and live as long as it does.
namespace zorBluetooth {

struct zorEddystoneUid {
    std::int8_t Power;
    // Bytes 0 to 9 the namespace, 10 to 15 the instance (see GuidBytes).
    zorCommon::zorGuid Identifier;
    std::span<const std::uint8_t> Extra;
};

struct zorEddystoneUrl {
    std::int8_t Power;
    std::string Url;
};

struct zorEddystoneTlm {
    std::uint16_t BatteryMillivolts;
    double TemperatureCelsius;
    std::uint32_t PduCount;
    // Tenths of a second since power-on.
    std::uint32_t Uptime;
    std::span<const std::uint8_t> Extra;
};

struct zorAltBeacon {
    zorCommon::zorGuid Id1;
    std::uint16_t Id2;
    std::uint16_t Id3;
    std::int8_t ReferenceRssi;
    std::uint8_t Reserved;
    std::span<const std::uint8_t> Extra;
};

struct zorMicrosoftBeacon {
    std::uint8_t Scenario;
    std::uint8_t Byte1High;  // top 3 bits
    std::uint8_t Byte1Low;   // low 5 bits
    std::uint8_t Byte2High;  // top 3 bits
    bool Byte2Flag;          // low 5 bits not all zero
    std::uint8_t Byte3Set;   // bit n set: value n is in the set (n from 0 to 3)
    bool Byte3Bit5;
    std::array<std::uint8_t, 4> Bytes4;
    std::array<std::uint8_t, 19> Bytes8;
};

// Apple's typed records, fields by their place in the record's value.
struct zorIBeacon {
    zorCommon::zorGuid ProximityUuid;
    std::uint16_t Major;
    std::uint16_t Minor;
    std::int8_t MeasuredPower;
};

struct zorAppleRecord3 {
    std::array<std::uint8_t, 3> Bytes0;
    std::uint16_t Value3;
    std::array<std::uint8_t, 16> Bytes5;
    std::uint8_t Byte21;
};

struct zorAppleRecord5 {
    std::array<std::uint8_t, 8> Bytes0;
    std::uint8_t Byte8;
    std::array<std::uint16_t, 4> Values9;
    std::uint8_t Byte17;
};

struct zorAppleRecord6 {
    std::uint8_t Byte0;
    std::array<std::uint8_t, 4> Bytes1;
    // Little-endian, as the record stores them.
    std::array<std::uint16_t, 3> Values5;
    std::uint8_t Byte11;
    std::uint8_t Byte12;
};

struct zorAppleRecord7 {
    std::uint8_t Byte0;
    std::uint16_t Value1;
    std::uint8_t Byte3;
    std::uint8_t Byte4Low;
    std::uint8_t Byte4High;
    bool Byte5Bit6;
    bool Byte5Bit5;
    bool Byte5Bit4;
    std::uint8_t Byte5Low;
    std::array<std::uint8_t, 3> Bytes6;
    std::array<std::uint8_t, 16> Bytes9;
};

struct zorAppleRecord8 {
    std::uint16_t Value0;
    std::uint8_t Byte2;
    std::uint8_t Byte3;
    std::uint16_t Value4;
    std::uint8_t Byte6;
};

struct zorAppleRecord9 {
    std::uint8_t Byte0;
    std::optional<std::uint8_t> Byte1;
    std::optional<std::uint32_t> Value2;
};

struct zorAppleRecord10 {
    std::uint8_t Byte0;
};

struct zorAppleRecord11 {
    std::uint16_t Value0;
    std::uint8_t Byte2;
};

struct zorAppleRecord12 {
    bool Byte0;
    std::uint16_t Value1;
    std::uint8_t Byte3;
    std::array<std::uint8_t, 8> Bytes4;
    std::array<std::uint8_t, 2> Bytes12;
};

struct zorAppleRecord13 {
    std::uint32_t Value0;
};

struct zorAppleRecord14 {
    std::array<std::uint8_t, 3> Bytes0;
    std::uint16_t Value3;
    std::uint8_t Byte5;
};

struct zorAppleRecord15 {
    std::uint8_t Byte0;
    std::uint8_t Byte1;
    std::optional<std::uint32_t> Value2;  // 24 bits, little-endian
    std::optional<std::uint8_t> Byte5;
    std::span<const std::uint8_t> Rest6;
};

struct zorAppleRecord16 {
    std::uint8_t Byte0High;
    std::uint8_t Byte0Low;
    std::uint8_t Byte1;
    // 24 bits little-endian from byte 2; byte 5, when there, is its top byte.
    std::optional<std::uint32_t> Value2;
};

struct zorAppleRecord18 {
    std::uint8_t Byte0;
    struct Long {
        std::array<std::uint8_t, 16> Bytes1;
        std::array<std::uint8_t, 4> Bytes17;
        std::array<std::uint8_t, 2> Bytes21;
        std::uint8_t Byte23;
        std::uint8_t Byte24;
    };
    std::optional<Long> More;
};

struct zorAppleRecordOther {
    std::uint8_t Type;
    std::span<const std::uint8_t> Value;
};

using zorAppleRecord =
    std::variant<zorIBeacon, zorAppleRecord3, zorAppleRecord5, zorAppleRecord6, zorAppleRecord7, zorAppleRecord8,
                 zorAppleRecord9, zorAppleRecord10, zorAppleRecord11, zorAppleRecord12, zorAppleRecord13,
                 zorAppleRecord14, zorAppleRecord15, zorAppleRecord16, zorAppleRecord18, zorAppleRecordOther>;

}  // namespace zorBluetooth
