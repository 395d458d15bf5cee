/*
 * Builds the dongle's advertising-data byte strings from advertisement sections and from the
 * radio's name.
 */
#include "drivers/bled112/bled112_advertising_payload.h"

#include <algorithm>

#include "drivers/bled112/bled112_advertising_data.h"

namespace zorBluetooth {

namespace {

// 31 bytes, minus 3 for the flags structure and 2 for the name's length and type, leaves 26.
constexpr std::size_t kMaxName = 26;

}  // namespace

std::vector<std::uint8_t> AdvertisingPayload(const zorLeAdvertisement& advertisement) {
    std::vector<std::uint8_t> payload;
    for (const zorLeAdvertisementSection& section : advertisement.Sections) {
        if (section.Data.empty()) continue;
        const bool manufacturer = section.Type == kAdTypeManufacturerData;
        // The length counts the type byte and, for manufacturer data, 2 company bytes. For
        // example, 4 manufacturer data bytes give length 7.
        payload.push_back(static_cast<std::uint8_t>(section.Data.size() + (manufacturer ? 3 : 1)));
        payload.push_back(section.Type);
        if (manufacturer) {
            // The company id goes low byte first.
            payload.push_back(static_cast<std::uint8_t>(section.CompanyId));
            payload.push_back(static_cast<std::uint8_t>(section.CompanyId >> 8));
        }
        payload.insert(payload.end(), section.Data.begin(), section.Data.end());
    }
    return payload;
}

std::vector<std::uint8_t> NamePayload(std::string_view name) {
    // The flags structure: length 2, type, value 0x04. It is always present, even when there is no
    // name.
    std::vector<std::uint8_t> payload{0x02, kAdTypeFlags, 0x04};
    if (name.empty()) return payload;
    const std::size_t length = std::min(name.size(), kMaxName);
    payload.push_back(static_cast<std::uint8_t>(length + 1));
    // A 30-byte name keeps its first 26 bytes and is marked shortened.
    payload.push_back(name.size() > kMaxName ? kAdTypeShortenedName : kAdTypeCompleteName);
    payload.insert(payload.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
    return payload;
}

}  // namespace zorBluetooth
