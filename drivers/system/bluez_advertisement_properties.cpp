/*
 * Maps the sections of an advertisement onto the property set the stack takes for an advertisement
 * it broadcasts. AdvertisementProperties visits each section once and chooses by its type byte
 * between the flags, UUID lists, name, transmit power, appearance, service data and manufacturer
 * data, putting every other type into Data; the helpers above turn little-endian UUID bytes into
 * text.
 */
#include "drivers/system/bluez_advertisement_properties.h"

#include <span>

#include "drivers/system/gatt_application_values.h"
#include "framework/bluetooth/advertisement_frames.h"

namespace zorBluetooth {
namespace {

// Reads from the last byte down, so {0x0D,0x18} gives 0x180D; every caller passes 2 or 4 bytes,
// which fit in 32 bits.
std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

// 2 or 4 bytes on the Bluetooth base, or 16 from the last to the first.
std::string UuidOf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 16) return UuidText(LittleEndian(bytes));
    return UuidText(zorGattUuid::FromGuid(LittleEndianGuid(bytes.data())));
}

// Trailing bytes short of a whole UUID are ignored: 5 bytes with size 2 give two UUIDs.
void AddUuids(std::span<const std::uint8_t> data, std::size_t size, std::vector<std::string>& uuids) {
    for (std::size_t at = 0; at + size <= data.size(); at += size)
        uuids.push_back(UuidOf(data.subspan(at, size)));
}

// A section shorter than its UUID is left out; a repeated UUID replaces the data stored for it
// earlier.
void AddServiceData(std::span<const std::uint8_t> data, std::size_t size, zorBluezAdvertisementProperties& out) {
    if (data.size() < size) return;
    out.ServiceData[UuidOf(data.first(size))].assign(data.begin() + static_cast<std::ptrdiff_t>(size), data.end());
}

}  // namespace

zorBluezAdvertisementProperties AdvertisementProperties(const zorLeAdvertisement& advertisement) {
    zorBluezAdvertisementProperties out;
    for (const zorLeAdvertisementSection& section : advertisement.Sections) {
        const std::span<const std::uint8_t> data = section.Data;
        switch (section.Type) {
        case 0x01:
            // Only bit 0x02 of the first byte counts; empty flag data clears Discoverable.
            out.Discoverable = !data.empty() && (data[0] & 0x02) != 0;
            break;
        case 0x02:
        case 0x03:
            AddUuids(data, 2, out.ServiceUuids);
            break;
        case 0x04:
        case 0x05:
            AddUuids(data, 4, out.ServiceUuids);
            break;
        case 0x06:
        case 0x07:
            AddUuids(data, 16, out.ServiceUuids);
            break;
        case 0x08:
        case 0x09:
            // Both types fill LocalName, so a later name section replaces an earlier one.
            out.LocalName.assign(data.begin(), data.end());
            break;
        case 0x0A:
            // Only the section's presence matters; its value is not copied.
            out.IncludeTxPower = true;
            break;
        case 0x14:
            AddUuids(data, 2, out.SolicitUuids);
            break;
        case 0x1F:
            AddUuids(data, 4, out.SolicitUuids);
            break;
        case 0x15:
            AddUuids(data, 16, out.SolicitUuids);
            break;
        case 0x16:
            AddServiceData(data, 2, out);
            break;
        case 0x20:
            AddServiceData(data, 4, out);
            break;
        case 0x21:
            AddServiceData(data, 16, out);
            break;
        case 0x19:
            // A value shorter than 2 bytes leaves Appearance unset; a longer one has only its
            // first 2 bytes read.
            if (data.size() >= 2) out.Appearance = static_cast<std::uint16_t>(LittleEndian(data.first(2)));
            break;
        case kAdTypeManufacturerData:
            // Keyed by the section's CompanyId, so a later section from the same company replaces
            // the earlier one.
            out.ManufacturerData[section.CompanyId] = section.Data;
            break;
        default:
            // Any other type is kept whole under its type byte, the last section of a type
            // winning.
            out.Data[section.Type] = section.Data;
            break;
        }
    }
    return out;
}

}  // namespace zorBluetooth
