/*
 * Decodes beacon payloads into records: Eddystone frames chosen by their first byte, AltBeacon,
 * the 27-byte layout of DecodeMicrosoftBeacon, remote-ID broadcasts, and manufacturer data made of
 * type-length-value records. zorAppleRecordWalk::Next reads those records one at a time and
 * decodes each known type through kAppleTypes. That table gives each type's minimum length,
 * decoder and place in zorAppleRecord, and AppleRecordType uses it in reverse. Fields are
 * big-endian except where Le16 or Le24 is used.
 */
#include "framework/bluetooth/beacon_decoders.h"

#include <algorithm>
#include <string_view>

namespace zorBluetooth {

namespace {

std::uint16_t Be16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint16_t Le16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
std::uint32_t Be32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t Le24(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
std::int8_t Signed(std::uint8_t b) noexcept {
    return static_cast<std::int8_t>(b);
}

template <std::size_t N>
std::array<std::uint8_t, N> Bytes(const std::uint8_t* p) noexcept {
    std::array<std::uint8_t, N> out{};
    std::copy_n(p, N, out.begin());
    return out;
}

// Indexed by the scheme code in the URL frame's third byte, in the same order as the encoder's
// codes 0 to 3.
constexpr std::array<std::string_view, 4> kUrlSchemes{"http://www.", "https://www.", "http://", "https://"};
constexpr std::array<std::string_view, 14> kUrlExpansions{".com/", ".org/", ".edu/", ".net/", ".info/",
                                                          ".biz/", ".gov/", ".com",  ".org",  ".edu",
                                                          ".net",  ".info", ".biz",  ".gov"};

// Needs 18 bytes: the frame type, signed power and a 16-byte id; anything after that is kept as
// trailing bytes.
zorEddystoneFrame DecodeUid(std::span<const std::uint8_t> d) {
    if (d.size() < 18) return {};
    return zorEddystoneUid{Signed(d[1]), ReadBigEndianGuid(&d[2]), d.subspan(18)};
}

zorEddystoneFrame DecodeUrl(std::span<const std::uint8_t> d) {
    // A scheme code above 3 gives the empty frame.
    if (d.size() < 3 || d[2] >= kUrlSchemes.size()) return {};
    zorEddystoneUrl url{Signed(d[1]), std::string(kUrlSchemes[d[2]])};
    for (const std::uint8_t b : d.subspan(3)) {
        if (b < kUrlExpansions.size())
            url.Url += kUrlExpansions[b];
        else if (b >= 33 && b <= 126)
            url.Url += static_cast<char>(b);
    }
    return url;
}

zorEddystoneFrame DecodeTlm(std::span<const std::uint8_t> d) {
    if (d.size() < 14) return {};
    // Temperature is signed 8.8 fixed point: bytes 15 80 give 21.5, and FF 80 give -0.5.
    return zorEddystoneTlm{Be16(&d[2]), Signed(d[4]) + d[5] / 256.0, Be32(&d[6]), Be32(&d[10]), d.subspan(14)};
}

// Each gives the record of one Apple type from a value at least as long as the type's minimum.
zorAppleRecord IBeacon(std::span<const std::uint8_t> v) {
    return zorIBeacon{ReadBigEndianGuid(&v[0]), Be16(&v[16]), Be16(&v[18]), Signed(v[20])};
}
zorAppleRecord Record3(std::span<const std::uint8_t> v) {
    return zorAppleRecord3{Bytes<3>(&v[0]), Be16(&v[3]), Bytes<16>(&v[5]), v[21]};
}
zorAppleRecord Record5(std::span<const std::uint8_t> v) {
    return zorAppleRecord5{Bytes<8>(&v[0]), v[8], {Be16(&v[9]), Be16(&v[11]), Be16(&v[13]), Be16(&v[15])}, v[17]};
}
zorAppleRecord Record6(std::span<const std::uint8_t> v) {
    return zorAppleRecord6{v[0], Bytes<4>(&v[1]), {Le16(&v[5]), Le16(&v[7]), Le16(&v[9])}, v[11], v[12]};
}
zorAppleRecord Record7(std::span<const std::uint8_t> v) {
    // v[4] splits into its low and high nibbles; v[5] gives flag bits 6, 5 and 4 plus a low
    // nibble.
    return zorAppleRecord7{v[0],
                           Be16(&v[1]),
                           v[3],
                           static_cast<std::uint8_t>(v[4] & 0x0F),
                           static_cast<std::uint8_t>(v[4] >> 4),
                           (v[5] & 0x40) != 0,
                           (v[5] & 0x20) != 0,
                           (v[5] & 0x10) != 0,
                           static_cast<std::uint8_t>(v[5] & 0x0F),
                           Bytes<3>(&v[6]),
                           Bytes<16>(&v[9])};
}
zorAppleRecord Record8(std::span<const std::uint8_t> v) {
    return zorAppleRecord8{Be16(&v[0]), v[2], v[3], Be16(&v[4]), v[6]};
}
zorAppleRecord Record9(std::span<const std::uint8_t> v) {
    // Only the first byte is required; later fields stay empty when the value is too short.
    zorAppleRecord9 r{v[0], std::nullopt, std::nullopt};
    if (v.size() >= 2) r.Byte1 = v[1];
    if (v.size() >= 6) r.Value2 = Be32(&v[2]);
    return r;
}
zorAppleRecord Record10(std::span<const std::uint8_t> v) {
    return zorAppleRecord10{v[0]};
}
zorAppleRecord Record11(std::span<const std::uint8_t> v) {
    return zorAppleRecord11{Be16(&v[0]), v[2]};
}
zorAppleRecord Record12(std::span<const std::uint8_t> v) {
    return zorAppleRecord12{v[0] != 0, Be16(&v[1]), v[3], Bytes<8>(&v[4]), Bytes<2>(&v[12])};
}
zorAppleRecord Record13(std::span<const std::uint8_t> v) {
    return zorAppleRecord13{Be32(&v[0])};
}
zorAppleRecord Record14(std::span<const std::uint8_t> v) {
    return zorAppleRecord14{Bytes<3>(&v[0]), Be16(&v[3]), v[5]};
}
zorAppleRecord Record15(std::span<const std::uint8_t> v) {
    zorAppleRecord15 r{v[0], v[1], std::nullopt, std::nullopt, {}};
    if (v.size() >= 5) r.Value2 = Le24(&v[2]);
    if (v.size() >= 6) r.Byte5 = v[5];
    if (v.size() > 6) r.Rest6 = v.subspan(6);
    return r;
}
zorAppleRecord Record16(std::span<const std::uint8_t> v) {
    zorAppleRecord16 r{static_cast<std::uint8_t>(v[0] >> 4), static_cast<std::uint8_t>(v[0] & 0x0F), v[1],
                       std::nullopt};
    // Five bytes give a 24-bit little-endian value, and a sixth becomes its top byte. For example,
    // 01 02 03 04 05 06 yields 0x06050403.
    if (v.size() >= 5) r.Value2 = Le24(&v[2]) | (v.size() >= 6 ? std::uint32_t{v[5]} << 24 : 0U);
    return r;
}
zorAppleRecord Record18(std::span<const std::uint8_t> v) {
    zorAppleRecord18 r{v[0], std::nullopt};
    // The longer form needs at least 25 bytes; shorter values keep only the first byte.
    if (v.size() > 24)
        r.More = zorAppleRecord18::Long{Bytes<16>(&v[1]), Bytes<4>(&v[17]), Bytes<2>(&v[21]), v[23], v[24]};
    return r;
}

// One table row per record type. Default rows have no decoder, so those types, and any type of 19
// or more, come back as zorAppleRecordOther.
struct AppleType {
    std::uint8_t MinimumLength;
    zorAppleRecord (*Decode)(std::span<const std::uint8_t>);
    std::size_t Alternative;  // the record's place in zorAppleRecord
};

// By type; a type without a decoder is delivered raw.
constexpr std::array<AppleType, 19> kAppleTypes{{
    {},
    {},
    {21, IBeacon, 0},
    {22, Record3, 1},
    {},
    {18, Record5, 2},
    {13, Record6, 3},
    {25, Record7, 4},
    {7, Record8, 5},
    {1, Record9, 6},
    {1, Record10, 7},
    {3, Record11, 8},
    {14, Record12, 9},
    {4, Record13, 10},
    {6, Record14, 11},
    {2, Record15, 12},
    {2, Record16, 13},
    {},
    {2, Record18, 14},
}};

}  // namespace

// Byte 0 is the top byte of Data1, and bytes 8 to 15 are Data4 in order; GuidBytes writes the same
// layout back.
zorCommon::zorGuid ReadBigEndianGuid(const std::uint8_t* bytes) noexcept {
    zorCommon::zorGuid guid{Be32(bytes), Be16(bytes + 4), Be16(bytes + 6), {}};
    std::copy_n(bytes + 8, guid.Data4.size(), guid.Data4.begin());
    return guid;
}

std::array<std::uint8_t, 16> GuidBytes(const zorCommon::zorGuid& guid) noexcept {
    std::array<std::uint8_t, 16> b{};
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(guid.Data1 >> (24 - 8 * i));
    b[4] = static_cast<std::uint8_t>(guid.Data2 >> 8);
    b[5] = static_cast<std::uint8_t>(guid.Data2);
    b[6] = static_cast<std::uint8_t>(guid.Data3 >> 8);
    b[7] = static_cast<std::uint8_t>(guid.Data3);
    std::copy(guid.Data4.begin(), guid.Data4.end(), b.begin() + 8);
    return b;
}

// An empty payload, an unknown type byte or a frame too short for its type all give the empty
// frame.
zorEddystoneFrame DecodeEddystone(std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    switch (data[0]) {
    case 0x00:
        return DecodeUid(data);
    case 0x10:
        return DecodeUrl(data);
    case 0x20:
        return DecodeTlm(data);
    default:
        return {};
    }
}

std::optional<zorAltBeacon> DecodeAltBeacon(std::span<const std::uint8_t> d) {
    // Needs 24 bytes starting BE AC: a 16-byte id, two big-endian 16-bit values, a signed power,
    // one more byte, then the rest.
    if (d.size() < 24 || d[0] != 0xBE || d[1] != 0xAC) return std::nullopt;
    return zorAltBeacon{ReadBigEndianGuid(&d[2]), Be16(&d[18]), Be16(&d[20]), Signed(d[22]), d[23], d.subspan(24)};
}

std::optional<zorMicrosoftBeacon> DecodeMicrosoftBeacon(std::span<const std::uint8_t> d) {
    // Any length other than exactly 27 is rejected; d[8] to d[26] go to Bytes8.
    if (d.size() != 27) return std::nullopt;
    zorMicrosoftBeacon b{};
    b.Scenario = d[0];
    b.Byte1High = static_cast<std::uint8_t>(d[1] >> 5);
    b.Byte1Low = static_cast<std::uint8_t>(d[1] & 0x1F);
    b.Byte2High = static_cast<std::uint8_t>(d[2] >> 5);
    b.Byte2Flag = (d[2] & 0x1F) != 0;
    b.Byte3Set = static_cast<std::uint8_t>(d[3] & 0x0F);
    b.Byte3Bit5 = (d[3] & 0x20) != 0;
    b.Bytes4 = Bytes<4>(&d[4]);
    b.Bytes8 = Bytes<19>(&d[8]);
    return b;
}

std::optional<std::span<const std::uint8_t>> DecodeRemoteId(std::span<const std::uint8_t> data) {
    // The first byte is the broadcast's application code.
    if (data.size() <= 25 || data[0] != 13) return std::nullopt;
    return data.subspan(1);
}

// zorAppleRecordOther keeps its own type. A decoded record is matched by variant index among rows
// that have a decoder, since default rows also hold index 0; for example, the IBeacon record at
// index 0 maps back to type 2.
std::uint8_t AppleRecordType(const zorAppleRecord& record) noexcept {
    if (const auto* other = std::get_if<zorAppleRecordOther>(&record)) return other->Type;
    for (std::size_t type = 0; type < kAppleTypes.size(); ++type) {
        if (kAppleTypes[type].Alternative == record.index() && kAppleTypes[type].Decode != nullptr)
            return static_cast<std::uint8_t>(type);
    }
    return 0;
}

bool zorAppleRecordWalk::Next(std::optional<zorAppleRecord>& record) {
    record.reset();
    // Offset never passes Data.size(), because a value running past the end is rejected before
    // Offset moves.
    if (Data.size() - Offset < 2) return false;
    const std::uint8_t type = Data[Offset];
    const std::size_t length = Data[Offset + 1];
    if (length > Data.size() - Offset - 2) return false;
    const auto value = Data.subspan(Offset + 2, length);
    // Offset moves past the record before decoding, so a known record that is too short is skipped
    // rather than retried.
    Offset += 2 + length;
    const AppleType known = type < kAppleTypes.size() ? kAppleTypes[type] : AppleType{};
    if (known.Decode == nullptr)
        record = zorAppleRecordOther{type, value};
    else if (length >= known.MinimumLength)
        record = known.Decode(value);
    // Returns true with an empty record when a known type is shorter than its minimum; false ends
    // the walk. Example: 02 15 followed by 21 bytes decodes as the type-2 record and advances
    // Offset by 23.
    return true;
}

}  // namespace zorBluetooth
