/*
 * Turns the device properties read from the stack into plain values and rebuilds from them a raw
 * sequence of advertising-data structures. AdvertisedValues copies each property found;
 * RebuildAdvertisement then feeds the values to Builder in a fixed order, using ToAdvertised to
 * turn UUID text into its shortest byte form so that UUID lists are grouped by size and each
 * service-data entry gets the type matching its UUID.
 */
#include "drivers/system/bluez_advertisement.h"

#include <array>
#include <span>

#include "drivers/system/bluez_uuid.h"
#include "framework/bluetooth/advertisement_frames.h"

namespace zorBluetooth {

namespace {

constexpr std::uint8_t kFlags = 0x01;
constexpr std::uint8_t kUuids16 = 0x03;
constexpr std::uint8_t kUuids32 = 0x05;
constexpr std::uint8_t kUuids128 = 0x07;
constexpr std::uint8_t kCompleteName = 0x09;
constexpr std::uint8_t kTxPower = 0x0A;
constexpr std::uint8_t kServiceData16 = 0x16;
constexpr std::uint8_t kAppearance = 0x19;
constexpr std::uint8_t kServiceData32 = 0x20;
constexpr std::uint8_t kServiceData128 = 0x21;
constexpr std::uint8_t kManufacturerData = 0xFF;
// The length byte counts the type byte too.
constexpr std::size_t kLongestData = 254;

// A UUID as advertised, least significant byte first: 2, 4 or 16 bytes.
struct AdvertisedUuid {
    // Only the first size bytes are meaningful; the rest stay zero.
    std::array<std::uint8_t, 16> bytes{};
    std::size_t size = 0;
};

// Writes the low size bytes of value least significant first; higher bits are dropped, so 0x1234
// with size 2 gives {0x34,0x12}.
void PutLittleEndian(std::uint64_t value, std::size_t size, std::uint8_t* out) {
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Text ParseUuid rejects yields nothing. A short UUID becomes 2 bytes; a long one equal to
// BaseUuid built on its own Data1 becomes its Data1 in 4 bytes; any other becomes 16 bytes in
// reverse of its GUID order: Data4 reversed, then Data3, Data2 and Data1, each little-endian.
std::optional<AdvertisedUuid> ToAdvertised(const std::string& text) {
    const std::optional<zorGattUuid> uuid = ParseUuid(text);
    if (!uuid) return std::nullopt;
    AdvertisedUuid out;
    if (uuid->IsShortUuid) {
        PutLittleEndian(uuid->ShortUuid, 2, out.bytes.data());
        out.size = 2;
        return out;
    }
    const zorCommon::zorGuid& guid = uuid->LongUuid;
    if (guid == BaseUuid(guid.Data1)) {
        PutLittleEndian(guid.Data1, 4, out.bytes.data());
        out.size = 4;
        return out;
    }
    for (std::size_t i = 0; i < guid.Data4.size(); ++i)
        out.bytes[i] = guid.Data4[guid.Data4.size() - 1 - i];
    PutLittleEndian(guid.Data3, 2, out.bytes.data() + 8);
    PutLittleEndian(guid.Data2, 2, out.bytes.data() + 10);
    PutLittleEndian(guid.Data1, 4, out.bytes.data() + 12);
    out.size = 16;
    return out;
}

class Builder {
public:
    // Appends length byte, type, head, then data. Empty content, or content over 254 bytes, is
    // skipped silently, because the length byte also counts the type: 254 bytes of content already
    // need 255.
    void Add(std::uint8_t type, std::span<const std::uint8_t> head, std::span<const std::uint8_t> data = {}) {
        const std::size_t size = head.size() + data.size();
        if (size == 0 || size > kLongestData) return;
        out.push_back(static_cast<std::uint8_t>(size + 1));
        out.push_back(type);
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), data.begin(), data.end());
    }

    std::vector<std::uint8_t> out;
};

}  // namespace

// Only properties that are found are copied; the others keep their defaults. Company and type keys
// are narrowed to 16 and 8 bits, and emplace keeps an existing key, so two keys that differ only
// above those bits collapse into the first one inserted.
zorBluezAdvertisedValues AdvertisedValues(const BusProperties& device) {
    zorBluezAdvertisedValues values;
    if (const auto* flags = FindBytes(device, "AdvertisingFlags")) values.flags = *flags;
    if (const auto* name = FindText(device, "Name")) values.name = *name;
    if (const auto* uuids = FindTexts(device, "UUIDs")) values.uuids = *uuids;
    if (const auto* power = FindInt(device, "TxPower")) values.txPower = *power;
    if (const auto* appearance = FindInt(device, "Appearance")) values.appearance = *appearance;
    if (const auto* data = FindBytesByText(device, "ServiceData"))
        values.serviceData.insert(data->begin(), data->end());
    if (const auto* data = FindBytesByNumber(device, "ManufacturerData")) {
        for (const auto& [company, bytes] : *data)
            values.manufacturerData.emplace(static_cast<std::uint16_t>(company), bytes);
    }
    if (const auto* data = FindBytesByNumber(device, "AdvertisingData")) {
        for (const auto& [type, bytes] : *data)
            values.advertisingData.emplace(static_cast<std::uint8_t>(type), bytes);
    }
    return values;
}

// Flags and name come first; each is left out when empty, because Add skips empty content.
std::vector<std::uint8_t> RebuildAdvertisement(const zorBluezAdvertisedValues& values) {
    Builder b;
    b.Add(kFlags, values.flags);
    b.Add(kCompleteName, {reinterpret_cast<const std::uint8_t*>(values.name.data()), values.name.size()});
    if (values.txPower) {
        // The signed power keeps its two's-complement byte, so -4 is written as 0xFC.
        const auto power = static_cast<std::uint8_t>(static_cast<std::int8_t>(*values.txPower));
        b.Add(kTxPower, {&power, 1});
    }
    if (values.appearance) {
        std::uint8_t appearance[2];
        PutLittleEndian(static_cast<std::uint64_t>(*values.appearance), 2, appearance);
        b.Add(kAppearance, appearance);
    }
    // One list per size, index 0 for 2-byte, 1 for 4-byte and 2 for 16-byte UUIDs; each list
    // becomes a single structure, so one that grows past 254 bytes, such as sixteen 16-byte UUIDs,
    // is dropped whole.
    std::array<std::vector<std::uint8_t>, 3> lists;
    for (const std::string& text : values.uuids) {
        if (const auto uuid = ToAdvertised(text)) {
            auto& list = lists[uuid->size == 2 ? 0 : uuid->size == 4 ? 1 : 2];
            list.insert(list.end(), uuid->bytes.begin(), uuid->bytes.begin() + static_cast<std::ptrdiff_t>(uuid->size));
        }
    }
    b.Add(kUuids16, lists[0]);
    b.Add(kUuids32, lists[1]);
    b.Add(kUuids128, lists[2]);
    // The UUID bytes are the head and the data follows them; an entry whose key is not a UUID is
    // dropped.
    for (const auto& [text, data] : values.serviceData) {
        if (const auto uuid = ToAdvertised(text)) {
            const std::uint8_t type = uuid->size == 2   ? kServiceData16
                                      : uuid->size == 4 ? kServiceData32
                                                        : kServiceData128;
            b.Add(type, {uuid->bytes.data(), uuid->size}, data);
        }
    }
    // Each company id goes first as two little-endian bytes, and the entries come out in ascending
    // company order as the map keeps them.
    for (const auto& [company, data] : values.manufacturerData) {
        std::uint8_t id[2];
        PutLittleEndian(company, 2, id);
        b.Add(kManufacturerData, id, data);
    }
    // Structures left unparsed are copied last under their own type bytes, in ascending type
    // order.
    for (const auto& [type, data] : values.advertisingData)
        b.Add(type, data);
    return std::move(b.out);
}

}  // namespace zorBluetooth
