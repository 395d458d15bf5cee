/*
 * Turns the shared device models into the dongle's DeviceConfig. It builds advertising data from
 * length-type-value structures, a scan response carrying the TX power, and an attribute table
 * filled service by service at the handles the model gives. MakePeripheral does the conversion;
 * MakeDevice, MakeR37 and MakeR31 wrap it for particular models. AddTestService appends a 128-bit
 * service with an indicating characteristic and a long one. UUID strings are parsed into the byte
 * order they travel in.
 */
#include "tools/bled112-sim/model_devices.h"

#include <array>
#include <charconv>
#include <span>
#include <stdexcept>

namespace bled112sim {
namespace {

constexpr uint8_t kTxPowerLevel = 0x0A;

void AddStructure(std::vector<uint8_t>& data, uint8_t type, std::span<const uint8_t> bytes) {
    // The length counts the type byte, so 3 data bytes give a length of 4.
    data.push_back(static_cast<uint8_t>(bytes.size() + 1));
    data.push_back(type);
    data.insert(data.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> Bytes(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// "0000fff4-0000-1000-8000-00805f9b34fb" as it travels: 16 bits when it is the base UUID's, else
// all 16 bytes, least significant first.
Uuid UuidOf(std::string_view text) {
    std::array<uint8_t, 16> bytes{};
    // The index counts down, so the first pair of hex digits lands in bytes[15] and the result is
    // least significant first.
    size_t at = 16;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') continue;
        // Every pair must be two hex digits; a lone trailing digit, more than 32 digits or a
        // non-hex character throws.
        if (at == 0 || i + 1 >= text.size() ||
            std::from_chars(text.data() + i, text.data() + i + 2, bytes[--at], 16).ptr != text.data() + i + 2) {
            throw std::invalid_argument("not a UUID: " + std::string(text));
        }
        ++i;
    }
    // Fewer than 32 digits throws too.
    if (at != 0) throw std::invalid_argument("not a UUID: " + std::string(text));
    const std::string_view base_tail = "-0000-1000-8000-00805f9b34fb";
    // The short form comes from bytes 12 and 13: for "0000fff4-…", "ff" lands in bytes[13] and
    // "f4" in bytes[12], giving 0xFFF4.
    if (text.starts_with("0000") && text.substr(8) == base_tail) return Uuid::Short(bytes[12] | bytes[13] << 8);
    return Uuid::Long(bytes);
}

Uuid TestUuid(uint8_t which) {
    // 8e1a00xx-5c3d-4b7e-9f21-6d04a7b3c1e5, least significant byte first
    return Uuid::Long(
        {0xE5, 0xC1, 0xB3, 0xA7, 0x04, 0x6D, 0x21, 0x9F, 0x7E, 0x4B, 0x3D, 0x5C, which, 0x00, 0x1A, 0x8E});
}

}  // namespace

std::vector<uint8_t> MakeAdvertisingData(std::optional<uint8_t> flags, std::string_view name,
                                         std::optional<uint16_t> service) {
    std::vector<uint8_t> data;
    // AD types 0x01 flags, 0x09 complete local name and 0x03 complete list of 16-bit services, the
    // service least significant byte first.
    if (flags) AddStructure(data, 0x01, std::array<uint8_t, 1>{*flags});
    if (!name.empty()) AddStructure(data, 0x09, Bytes(name));
    if (service) {
        AddStructure(data, 0x03,
                     std::array<uint8_t, 2>{static_cast<uint8_t>(*service), static_cast<uint8_t>(*service >> 8)});
    }
    return data;
}

DeviceConfig MakePeripheral(uint64_t address, const simdevices::Model& model) {
    DeviceConfig device;
    device.address = address;
    device.name = model.name;
    std::optional<uint16_t> service;
    if (!model.advertised_services.empty()) service = model.advertised_services.front();
    device.advertising_data = MakeAdvertisingData(kFlagsGeneralDiscoverable, model.name, service);
    // A length of 2, the TX power type, then the model's power as one byte.
    device.scan_response_data = {0x02, kTxPowerLevel, static_cast<uint8_t>(model.tx_power)};
    AttributeTable& table = device.attributes;
    for (const simdevices::Service& s : model.services) {
        table.SkipTo(s.handle);
        table.AddService(UuidOf(s.uuid));
        for (const simdevices::Characteristic& c : s.characteristics) {
            table.SkipTo(c.handle);
            table.AddCharacteristic(UuidOf(c.uuid), c.properties, c.value);
            for (const simdevices::Descriptor& d : c.descriptors) {
                // The table puts a notifying characteristic's configuration in place itself.
                if (UuidOf(d.uuid).Is(kClientConfiguration) && d.handle == c.handle + 2) continue;
                table.SkipTo(d.handle);
                table.AddDescriptor(UuidOf(d.uuid), d.value, d.writable);
            }
        }
    }
    device.streams = model.streams;
    device.battery_characteristic = model.battery_characteristic;
    device.charge_characteristic = model.charge_characteristic;
    device.battery_level = model.battery_level;
    device.charging = model.charging;
    return device;
}

DeviceConfig MakeDevice(uint64_t address, std::string name, std::optional<uint8_t> flags) {
    DeviceConfig device = MakePeripheral(address, simdevices::MakeDevice(std::move(name)));
    // The advertising data is rebuilt with flags and name only; without flags, only the name
    // remains.
    device.advertising_data = MakeAdvertisingData(flags, device.name);
    device.scan_response_data.clear();
    return device;
}

DeviceConfig MakeR37(uint64_t address, std::string name) {
    return MakePeripheral(address, simdevices::MakeR37(std::move(name)));
}

DeviceConfig MakeR31(uint64_t address, std::string name) {
    return MakePeripheral(address, simdevices::MakeR31(std::move(name)));
}

TestService AddTestService(DeviceConfig& device) {
    AttributeTable& table = device.attributes;
    table.AddService(TestUuid(0x00));
    TestService service;
    service.indicate = table.AddCharacteristic(TestUuid(0x01), kPropRead | kPropIndicate, std::vector<uint8_t>(8));
    // The stream names the declaration handle that AddCharacteristic returns, as MakeStream
    // expects, with the value at +1 and the configuration at +2.
    device.streams.push_back({.characteristic = service.indicate, .rate_hz = 10, .size = 8});
    std::vector<uint8_t> long_value(60);
    // Bytes 0 to 59, so a long read shows at once whether any part is missing or out of place.
    for (size_t i = 0; i < long_value.size(); ++i)
        long_value[i] = static_cast<uint8_t>(i);
    service.long_value = table.AddCharacteristic(TestUuid(0x02), kPropRead | kPropWrite, std::move(long_value));
    // The user description follows the long characteristic.
    table.AddDescriptor(Uuid::Short(kUserDescription), Bytes("Long value"), false);
    return service;
}

}  // namespace bled112sim
