/*
 * Builds beacon advertisements as lists of structures. For the URL frame, a URL is compressed
 * using the scheme and suffix codes that DecodeUrl expands back.
 */
#include "framework/bluetooth/beacon_advertisements.h"

#include <array>
#include <vector>

#include "framework/bluetooth/beacon_decoders.h"

namespace zorBluetooth {

namespace {

constexpr std::uint8_t kComplete16BitUuids = 0x03;
constexpr std::uint8_t kService16Data = 0x16;
// What one 31-byte packet leaves for the compressed URL after the UUID list and the service
// data's own header, with room for the flags a stack may add.
constexpr std::size_t kMaxEncodedUrl = 17;

// Longest first, so that "https://www." wins over "https://" and ".com/" over ".com".
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> kSchemes{
    {{"https://www.", 1}, {"http://www.", 0}, {"https://", 3}, {"http://", 2}}};
constexpr std::array<std::string_view, 14> kExpansions{".com/", ".org/", ".edu/", ".net/", ".info/", ".biz/", ".gov/",
                                                       ".com",  ".org",  ".edu",  ".net",  ".info",  ".biz",  ".gov"};

std::optional<std::vector<std::uint8_t>> EncodeUrl(std::string_view url) {
    std::vector<std::uint8_t> encoded;
    for (const auto& [scheme, code] : kSchemes) {
        if (url.starts_with(scheme)) {
            encoded.push_back(code);
            url.remove_prefix(scheme.size());
            break;
        }
    }
    if (encoded.empty()) return std::nullopt;
    while (!url.empty()) {
        std::size_t expansion = 0;
        // A linear scan in table order; the index found is the code written.
        while (expansion < kExpansions.size() && !url.starts_with(kExpansions[expansion]))
            ++expansion;
        if (expansion < kExpansions.size()) {
            encoded.push_back(static_cast<std::uint8_t>(expansion));
            url.remove_prefix(kExpansions[expansion].size());
            continue;
        }
        const auto c = static_cast<unsigned char>(url.front());
        // Spaces, control characters and bytes above 126, including any UTF-8, refuse the whole
        // URL.
        if (c < 33 || c > 126) return std::nullopt;
        encoded.push_back(c);
        url.remove_prefix(1);
    }
    // The scheme byte is not counted against the limit.
    if (encoded.size() - 1 > kMaxEncodedUrl) return std::nullopt;
    return encoded;
}

}  // namespace

zorLeAdvertisement IBeaconAdvertisement(const zorCommon::zorGuid& proximityUuid, std::uint16_t major,
                                        std::uint16_t minor, std::int8_t measuredPower) {
    // 0x15 is the 21 bytes that follow: 16 of UUID, two each of major and minor, and one of power.
    std::vector<std::uint8_t> data{0x02, 0x15};
    const auto uuid = GuidBytes(proximityUuid);
    data.insert(data.end(), uuid.begin(), uuid.end());
    // Major and minor are written high byte first.
    data.insert(data.end(), {static_cast<std::uint8_t>(major >> 8), static_cast<std::uint8_t>(major),
                             static_cast<std::uint8_t>(minor >> 8), static_cast<std::uint8_t>(minor),
                             static_cast<std::uint8_t>(measuredPower)});
    return {{{kAdTypeManufacturerData, kAppleCompanyId, std::move(data)}}};
}

std::optional<zorLeAdvertisement> EddystoneUrlAdvertisement(std::string_view url, std::int8_t power) {
    const auto encoded = EncodeUrl(url);
    if (!encoded) return std::nullopt;
    // 0xAA 0xFE is the 16-bit UUID 0xFEAA written low byte first, and 0x10 is the URL frame type
    // that DecodeEddystone checks; the power byte keeps its sign bit.
    std::vector<std::uint8_t> data{0xAA, 0xFE, 0x10, static_cast<std::uint8_t>(power)};
    data.insert(data.end(), encoded->begin(), encoded->end());
    // The same UUID also goes in a complete 16-bit UUID list ahead of the service data.
    return zorLeAdvertisement{{{kComplete16BitUuids, 0, {0xAA, 0xFE}}, {kService16Data, 0, std::move(data)}}};
}

}  // namespace zorBluetooth
