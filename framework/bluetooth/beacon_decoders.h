#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "framework/bluetooth/beacon_records.h"

// Pure decoders of the beacon formats, each over the data of one advertisement frame. They read
// only the bytes the frame holds: a frame too short or of another format decodes to nothing.
namespace zorBluetooth {

inline constexpr std::uint16_t kEddystoneServiceUuid = 0xFEAA;
inline constexpr std::uint16_t kRemoteIdServiceUuid = 0xFFFA;
inline constexpr std::uint16_t kMicrosoftCompanyId = 6;
inline constexpr std::uint16_t kAppleCompanyId = 76;

using zorEddystoneFrame = std::variant<std::monostate, zorEddystoneUid, zorEddystoneUrl, zorEddystoneTlm>;

// Service data of the Eddystone UUID, its first byte the frame type.
zorEddystoneFrame DecodeEddystone(std::span<const std::uint8_t> data);
// Manufacturer data (after the company id) of any company but Microsoft and Apple.
std::optional<zorAltBeacon> DecodeAltBeacon(std::span<const std::uint8_t> data);
// Manufacturer data of Microsoft.
std::optional<zorMicrosoftBeacon> DecodeMicrosoftBeacon(std::span<const std::uint8_t> data);
// Service data of the Remote ID UUID: the broadcast message, after its application code.
std::optional<std::span<const std::uint8_t>> DecodeRemoteId(std::span<const std::uint8_t> data);

// One record of Apple's manufacturer data: type, length, value.
struct zorAppleRecordWalk {
    // Reads the record at Offset and moves past it; false once the data ends or a record would
    // run past it. `record` stays empty for a record shorter than its type's minimum.
    bool Next(std::optional<zorAppleRecord>& record);

    std::span<const std::uint8_t> Data;
    std::size_t Offset = 0;
};

template <typename Visit>
void ForEachAppleRecord(std::span<const std::uint8_t> data, Visit&& visit) {
    zorAppleRecordWalk walk{data};
    std::optional<zorAppleRecord> record;
    while (walk.Next(record)) {
        if (record) std::visit(visit, *record);
    }
}

// The record's type byte.
std::uint8_t AppleRecordType(const zorAppleRecord& record) noexcept;

// A 16-byte identifier read as published: the first group big-endian in 4 bytes, the next two in
// 2 each, the last 8 bytes as they stand.
zorCommon::zorGuid ReadBigEndianGuid(const std::uint8_t* bytes) noexcept;
// The 16 bytes ReadBigEndianGuid read.
std::array<std::uint8_t, 16> GuidBytes(const zorCommon::zorGuid& guid) noexcept;

}  // namespace zorBluetooth
