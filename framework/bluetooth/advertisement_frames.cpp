/*
 * Cuts an advertisement into frames for a sink in a fixed order. First comes the whole
 * advertisement, then one summary of type, first name and first flags, then one frame per
 * structure as received, and manufacturer data last. Three walks over the same bytes produce this
 * order, and each walk stops at the first structure that runs past the end.
 */
#include "framework/bluetooth/advertisement_frames.h"

#include <string_view>

namespace zorBluetooth {

namespace {

constexpr std::uint8_t kFlags = 0x01;
constexpr std::uint8_t kShortenedName = 0x08;
constexpr std::uint8_t kCompleteName = 0x09;
constexpr std::uint8_t kTxPower = 0x0A;
constexpr std::uint8_t kSolicited16 = 0x14;
constexpr std::uint8_t kSolicited128 = 0x15;
constexpr std::uint8_t kService16Data = 0x16;
constexpr std::uint8_t kAppearance = 0x19;
constexpr std::uint8_t kSolicited32 = 0x1F;
constexpr std::uint8_t kService32Data = 0x20;
constexpr std::uint8_t kService128Data = 0x21;
constexpr std::uint8_t kManufacturerData = 0xFF;

std::uint16_t Le16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
std::uint32_t Le32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// The length byte counts the type byte plus the data, so 02 01 06 gives type 0x01 with data {06}
// and the next structure at offset 3. A zero length byte is skipped as one byte of padding.
template <typename Visit>
void ForEachStructure(std::span<const std::uint8_t> data, Visit&& visit) {
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t length = data[at];
        // Stops when the structure would run past the end, which also drops every structure after
        // it.
        if (length > data.size() - at - 1) return;
        if (length > 0) visit(data[at + 1], data.subspan(at + 2, length - 1));
        at += 1 + length;
    }
}

// Bits 0 to 2 keep their places, bits 4 and 5 move down to values 3 and 4, and bits 3, 6 and 7 are
// dropped. For example, 0x37 gives 0x1F.
zorLeAdvertisementFlags FlagSet(std::uint8_t bits) noexcept {
    zorLeAdvertisementFlags set = bits & 0x07U;
    if ((bits & 0x10) != 0) set |= 1U << 3;
    if ((bits & 0x20) != 0) set |= 1U << 4;
    return set;
}

void PostStructure(std::uint8_t type, std::span<const std::uint8_t> d, CzorAdvertisementFrameSink& sink) {
    switch (type) {
    case 0x02:
    case 0x03:
        // Only the first UUID of a list structure is read, giving one frame per structure.
        if (d.size() >= 2) sink.UuidFrame(BaseUuid(Le16(d.data())));
        return;
    case 0x04:
    case 0x05:
        if (d.size() >= 4) sink.UuidFrame(BaseUuid(Le32(d.data())));
        return;
    case 0x06:
    case 0x07:
        if (d.size() >= 16) sink.UuidFrame(LittleEndianGuid(d.data()));
        return;
    case kService16Data:
        // Strictly greater: service data with no bytes after the UUID gives no frame.
        if (d.size() > 2) sink.Service16Data(Le16(d.data()), d.subspan(2));
        return;
    case kService32Data:
        if (d.size() > 4) sink.Service32Data(Le32(d.data()), d.subspan(4));
        return;
    case kService128Data:
        if (d.size() > 16) sink.Service128Data(LittleEndianGuid(d.data()), d.subspan(16));
        return;
    case kSolicited16:
        if (d.size() >= 2) sink.ServiceSol16(Le16(d.data()));
        return;
    case kSolicited32:
        if (d.size() >= 4) sink.ServiceSol32(Le32(d.data()));
        return;
    case kSolicited128:
        if (d.size() >= 16) sink.ServiceSol128(LittleEndianGuid(d.data()));
        return;
    case kTxPower:
        if (!d.empty()) sink.TxPower(static_cast<std::int8_t>(d[0]));
        return;
    case kAppearance:
        if (d.size() >= 2) sink.Appearance(Le16(d.data()));
        return;
    // Flags, names and manufacturer data are covered by the summary and the final manufacturer
    // walk, so they are not posted as raw frames.
    case kFlags:
    case kShortenedName:
    case kCompleteName:
    case kManufacturerData:
        return;
    default:
        sink.RawFrame(type, d);
    }
}

}  // namespace

zorCommon::zorGuid BaseUuid(std::uint32_t shortUuid) noexcept {
    return {shortUuid, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}

// Reverses the 16 bytes: b[15] becomes the top byte of Data1, and b[0] becomes the last byte of
// Data4.
zorCommon::zorGuid LittleEndianGuid(const std::uint8_t* b) noexcept {
    zorCommon::zorGuid guid{Le32(b + 12), Le16(b + 10), Le16(b + 8), {}};
    for (std::size_t i = 0; i < guid.Data4.size(); ++i)
        guid.Data4[i] = b[7 - i];
    return guid;
}

void SplitAdvertisement(std::span<const std::uint8_t> advertisement, std::int32_t advertisementType,
                        CzorAdvertisementFrameSink& sink) {
    if (advertisement.empty()) return;
    sink.AdvertisementReceived(advertisement);

    bool flagsSeen = false;
    bool nameSeen = false;
    zorLeAdvertisementFlags flags = 0;
    std::string_view name;
    ForEachStructure(advertisement, [&](std::uint8_t type, std::span<const std::uint8_t> d) {
        if (type == kFlags && !flagsSeen) {
            flagsSeen = true;
            if (!d.empty()) flags = FlagSet(d[0]);
        } else if ((type == kShortenedName || type == kCompleteName) && !nameSeen) {
            nameSeen = true;
            // The view points into the advertisement, which outlives the FrameInformation call
            // below.
            name = {reinterpret_cast<const char*>(d.data()), d.size()};
        }
    });
    // Skipped only when nothing is known: an unknown type, no flag bits and an empty name.
    if (advertisementType != kLeAdvertisementUnknown || flags != 0 || !name.empty())
        sink.FrameInformation(advertisementType, name, flags);

    ForEachStructure(advertisement,
                     [&](std::uint8_t type, std::span<const std::uint8_t> d) { PostStructure(type, d, sink); });
    ForEachStructure(advertisement, [&](std::uint8_t type, std::span<const std::uint8_t> d) {
        if (type == kManufacturerData && d.size() >= 2) sink.ManufacturerRaw(Le16(d.data()), d.subspan(2));
    });
}

}  // namespace zorBluetooth
