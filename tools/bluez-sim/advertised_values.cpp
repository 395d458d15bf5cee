/*
 * Turns raw advertisement bytes into AdvertisedValues. It walks the length-type-data structures in
 * turn and dispatches on each type byte. LittleEndian and UuidText turn short byte runs into
 * numbers and into UUID text, which AddUuids and AddServiceData use as list entries and map keys.
 * A malformed structure stops the walk, and whatever was parsed before it is kept.
 */
#include "tools/bluez-sim/advertised_values.h"

#include <algorithm>
#include <cstdio>

namespace bluezsim {
namespace {

// Treats the first byte as the least significant, so {0x4c, 0x00} gives 0x004c. Callers pass at
// most four bytes, so the result fits in 32 bits.
uint32_t LittleEndian(std::span<const uint8_t> bytes) {
    uint32_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

// 2 or 4 bytes within the base UUID, or 16 bytes from the last to the first.
std::string UuidText(std::span<const uint8_t> bytes) {
    char text[37];
    // Short forms fill the first eight digits, so {0x0d, 0x18} gives
    // 0000180d-0000-1000-8000-00805f9b34fb.
    if (bytes.size() < 16) {
        std::snprintf(text, sizeof text, "%08x-0000-1000-8000-00805f9b34fb",
                      static_cast<unsigned>(LittleEndian(bytes)));
        return text;
    }
    std::string hex;
    // Prints indices 15 down to 0 and puts a dash after indices 12, 10, 8 and 6, which gives the
    // 8-4-4-4-12 grouping.
    for (size_t i = 16; i-- > 0;) {
        std::snprintf(text, 3, "%02x", bytes[i]);
        hex += text;
        if (i == 12 || i == 10 || i == 8 || i == 6) hex += '-';
    }
    return hex;
}

void AddUuids(std::span<const uint8_t> data, size_t size, std::vector<std::string>& uuids) {
    // A trailing run shorter than `size` is dropped, and a UUID already in the list is not added
    // again.
    for (size_t at = 0; at + size <= data.size(); at += size) {
        std::string uuid = UuidText(data.subspan(at, size));
        if (std::find(uuids.begin(), uuids.end(), uuid) == uuids.end()) uuids.push_back(std::move(uuid));
    }
}

void AddServiceData(std::span<const uint8_t> data, size_t size, AdvertisedValues& values) {
    if (data.size() < size) return;
    // The UUID prefix is the key and the remaining bytes are the value. A later structure with the
    // same UUID replaces the earlier value.
    values.service_data[UuidText(data.first(size))].assign(data.begin() + static_cast<ptrdiff_t>(size), data.end());
}

}  // namespace

AdvertisedValues ParseAdvertisement(std::span<const uint8_t> advertisement) {
    AdvertisedValues values;
    size_t at = 0;
    while (at < advertisement.size()) {
        // The length byte counts the type byte plus the data. For example, 02 01 06 is length 2,
        // type 0x01, data {06}, and the walk moves on by 3.
        const size_t length = advertisement[at];
        // A zero length, or one longer than the bytes left, stops the walk. Because at < size, the
        // subtraction cannot wrap.
        if (length == 0 || length > advertisement.size() - at - 1) break;
        const uint8_t type = advertisement[at + 1];
        const std::span<const uint8_t> data = advertisement.subspan(at + 2, length - 1);
        at += 1 + length;
        switch (type) {
        case 0x01:
            if (!data.empty()) values.flags = data[0];
            break;
        case 0x02:
        case 0x03:
            AddUuids(data, 2, values.uuids);
            break;
        case 0x04:
        case 0x05:
            AddUuids(data, 4, values.uuids);
            break;
        case 0x06:
        case 0x07:
            AddUuids(data, 16, values.uuids);
            break;
        case 0x08:
        case 0x09:
            // Both name types write the same field, so whichever comes last wins.
            values.name.assign(data.begin(), data.end());
            break;
        case 0x0A:
            if (!data.empty()) values.tx_power = static_cast<int8_t>(data[0]);
            break;
        case 0x16:
            AddServiceData(data, 2, values);
            break;
        case 0x19:
            if (data.size() >= 2) values.appearance = static_cast<uint16_t>(LittleEndian(data.first(2)));
            break;
        case 0x20:
            AddServiceData(data, 4, values);
            break;
        case 0x21:
            AddServiceData(data, 16, values);
            break;
        case 0xFF:
            // The first two bytes, low byte first, are the company key, and the rest is its data.
            if (data.size() >= 2)
                values.manufacturer_data[static_cast<uint16_t>(LittleEndian(data.first(2)))].assign(data.begin() + 2,
                                                                                                    data.end());
            break;
        default:
            break;
        }
    }
    return values;
}

}  // namespace bluezsim
