/*
 * Builds the configurations of simulated peripherals: advertising payloads made of
 * length-type-value structures, a base device whose attribute table holds the generic access and
 * generic attribute services, the R37 and R31 models that add a vendor service at fixed handles,
 * and a test service that can be appended afterwards. Handles come from the order of calls on the
 * attribute table. The handle constants in models.h therefore hold only while first_handle, each
 * SkipTo and the order of the AddService and AddCharacteristic calls stay as they are.
 */
#include "tools/bled112-sim/models.h"

#include <array>

namespace bled112sim {
namespace {

// Listed in each model's advertising data and used as the type of its vendor service.
constexpr uint16_t kVendorService = 0xFFF0;

// The length byte counts the type byte plus the payload, so a one-byte flags value 0x06 becomes 02
// 01 06.
void AddStructure(std::vector<uint8_t>& data, uint8_t type, std::span<const uint8_t> bytes) {
    data.push_back(static_cast<uint8_t>(bytes.size() + 1));
    data.push_back(type);
    data.insert(data.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> Bytes(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

Uuid TestUuid(uint8_t which) {
    // 8e1a00xx-5c3d-4b7e-9f21-6d04a7b3c1e5, least significant byte first
    return Uuid::Long(
        {0xE5, 0xC1, 0xB3, 0xA7, 0x04, 0x6D, 0x21, 0x9F, 0x7E, 0x4B, 0x3D, 0x5C, which, 0x00, 0x1A, 0x8E});
}

// Starts from MakeDevice and replaces its advertising data with one that also lists the vendor
// service. SkipTo moves past the base services so the vendor service begins at first_handle. For
// R37, 0x0010 puts the service at 0x0010 and the write-only command declaration at 0x0011,
// matching r37::kCommand.
DeviceConfig MakeModel(uint64_t address, std::string name, uint16_t first_handle) {
    DeviceConfig device = MakeDevice(address, std::move(name));
    device.advertising_data = MakeAdvertisingData(kFlagsGeneralDiscoverable, device.name, kVendorService);
    device.scan_response_data = {0x02, 0x0A, 0x00};  // TX power 0 dBm
    device.attributes.SkipTo(first_handle);
    device.attributes.AddService(Uuid::Short(kVendorService));
    device.attributes.AddCharacteristic(Uuid::Short(0xFFF1), kPropWrite | kPropWriteWithoutResponse, {0});
    return device;
}

// A readable, notifying characteristic; a payload is sent as it is, none means the counting pattern.
void AddNotifying(DeviceConfig& device, uint16_t uuid, std::vector<uint8_t> value, double rate_hz,
                  std::vector<uint8_t> payload) {
    // Each call adds one characteristic right after the previous one, and its stream refers to the
    // declaration handle that AddCharacteristic returns.
    StreamConfig stream;
    stream.characteristic =
        device.attributes.AddCharacteristic(Uuid::Short(uuid), kPropRead | kPropNotify, std::move(value));
    stream.rate_hz = rate_hz;
    stream.payload = std::move(payload);
    device.streams.push_back(std::move(stream));
}

}  // namespace

std::vector<uint8_t> MakeAdvertisingData(std::optional<uint8_t> flags, std::string_view name,
                                         std::optional<uint16_t> service) {
    std::vector<uint8_t> data;
    if (flags) AddStructure(data, 0x01, std::array<uint8_t, 1>{*flags});
    // An empty name adds no structure; a given service UUID is written low byte first, so 0xFFF0
    // becomes 03 03 F0 FF.
    if (!name.empty()) AddStructure(data, 0x09, Bytes(name));
    if (service) {
        AddStructure(data, 0x03,
                     std::array<uint8_t, 2>{static_cast<uint8_t>(*service), static_cast<uint8_t>(*service >> 8)});
    }
    return data;
}

DeviceConfig MakeDevice(uint64_t address, std::string name, std::optional<uint8_t> flags) {
    DeviceConfig device;
    device.address = address;
    device.name = std::move(name);
    // Only flags and name are advertised here; MakeModel overwrites this for the models.
    device.advertising_data = MakeAdvertisingData(flags, device.name);
    AttributeTable& table = device.attributes;
    table.AddService(Uuid::Short(0x1800));
    table.AddCharacteristic(Uuid::Short(0x2A00), kPropRead, Bytes(device.name));
    table.AddCharacteristic(Uuid::Short(0x2A01), kPropRead, {0x00, 0x00});
    table.AddCharacteristic(Uuid::Short(0x2A04), kPropRead, {0x10, 0x00, 0x20, 0x00, 0x00, 0x00, 0x90, 0x01});
    table.AddService(Uuid::Short(0x1801));
    table.AddCharacteristic(Uuid::Short(0x2A05), kPropIndicate, {0x01, 0x00, 0xFF, 0xFF});
    return device;
}

// Three notifying characteristics follow the command in a row: two with one-byte payloads at 1 Hz,
// then 20 bytes of counting data at 100 Hz. Their declarations land on r37::kBattery, kCharge and
// kData.
DeviceConfig MakeR37(uint64_t address, std::string name) {
    DeviceConfig device = MakeModel(address, std::move(name), 0x0010);
    // The battery level is read once, here, and that value is sent unchanged on every
    // notification.
    AddNotifying(device, 0xFFF4, {device.battery_level}, 1, {device.battery_level});
    AddNotifying(device, 0xFFF5, {0x00}, 1, {0x00});
    AddNotifying(device, 0xFFF6, std::vector<uint8_t>(20), 100, {});
    device.battery_characteristic = r37::kBattery;
    device.charge_characteristic = r37::kCharge;
    return device;
}

// With first_handle 0x0026 the command sits at 0x0027 and the battery declaration at 0x0029.
// SkipTo(0x0030) then leaves a gap so the data declaration lands on r31::kData.
DeviceConfig MakeR31(uint64_t address, std::string name) {
    DeviceConfig device = MakeModel(address, std::move(name), 0x0026);
    AddNotifying(device, 0xFFF4, {device.battery_level}, 1, {device.battery_level});
    device.attributes.SkipTo(0x0030);
    AddNotifying(device, 0xFFF6, std::vector<uint8_t>(20), 100, {});
    device.battery_characteristic = r31::kBattery;
    return device;
}

// Appends after whatever the table already holds, so it belongs after a Make function. The
// indication stream sends 8 bytes at 10 Hz, and the long value holds the bytes 0 to 59.
TestService AddTestService(DeviceConfig& device) {
    AttributeTable& table = device.attributes;
    table.AddService(TestUuid(0x00));
    TestService service;
    service.indicate = table.AddCharacteristic(TestUuid(0x01), kPropRead | kPropIndicate, std::vector<uint8_t>(8));
    StreamConfig indications;
    indications.characteristic = service.indicate;
    indications.rate_hz = 10;
    indications.size = 8;
    device.streams.push_back(indications);
    std::vector<uint8_t> long_value(60);
    for (size_t i = 0; i < long_value.size(); ++i)
        long_value[i] = static_cast<uint8_t>(i);
    service.long_value = table.AddCharacteristic(TestUuid(0x02), kPropRead | kPropWrite, std::move(long_value));
    // Added right after the long value characteristic, so this user description belongs to it.
    table.AddDescriptor(Uuid::Short(kUserDescription), Bytes("Long value"), false);
    return service;
}

}  // namespace bled112sim
