#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simdevices {

// Characteristic property bits, as in the characteristic declaration.
inline constexpr uint8_t kPropRead = 0x02;
inline constexpr uint8_t kPropWriteWithoutResponse = 0x04;
inline constexpr uint8_t kPropWrite = 0x08;
inline constexpr uint8_t kPropNotify = 0x10;
inline constexpr uint8_t kPropIndicate = 0x20;

inline constexpr uint16_t kClientConfiguration = 0x2902;
inline constexpr uint16_t kUserDescription = 0x2901;

// Declaration handles of the maker's two models; each value is at + 1, its configuration at + 2.
namespace r37 {
inline constexpr uint16_t kCommand = 0x0011;
inline constexpr uint16_t kBattery = 0x0013;
inline constexpr uint16_t kCharge = 0x0016;
inline constexpr uint16_t kData = 0x0019;
}  // namespace r37
namespace r31 {
inline constexpr uint16_t kCommand = 0x0027;
inline constexpr uint16_t kBattery = 0x0029;
inline constexpr uint16_t kData = 0x0030;
}  // namespace r31

// UUIDs in their 128-bit text form, lower case: "0000fff4-0000-1000-8000-00805f9b34fb".
std::string Uuid16(uint16_t uuid);

struct Descriptor {
    uint16_t handle = 0;
    std::string uuid;
    std::vector<uint8_t> value;
    bool writable = false;
};

struct Characteristic {
    uint16_t handle = 0;  // declaration; the value is at handle + 1
    std::string uuid;
    uint8_t properties = 0;
    std::vector<uint8_t> value;
    std::vector<Descriptor> descriptors;  // a notifying one's configuration first, at handle + 2

    uint16_t value_handle() const { return static_cast<uint16_t>(handle + 1); }
};

struct Service {
    uint16_t handle = 0;
    uint16_t end = 0;  // last handle of the service
    std::string uuid;
    std::vector<Characteristic> characteristics;
};

// What a characteristic sends once enabled. The counting pattern is a 32-bit little-endian
// sequence number, starting at 0 each time the stream is enabled, then byte i = sequence + i.
struct Stream {
    uint16_t characteristic = 0;     // declaration handle
    double rate_hz = 0;              // 0: only when the value changes
    size_t size = 20;                // length of the counting pattern
    std::vector<uint8_t> payload{};  // sent as it is; empty: the counting pattern
};

struct Model {
    std::string name;
    std::vector<uint16_t> advertised_services;  // 16-bit UUIDs in the advertising data
    int8_t tx_power = 0;                        // from the scan response
    std::vector<Service> services;
    std::vector<Stream> streams;
    // Battery and charging state (declaration handles; 0: none). Without a charging
    // characteristic the battery byte reads above 120 while charging.
    uint16_t battery_characteristic = 0;
    uint16_t charge_characteristic = 0;
    uint8_t battery_level = 75;
    bool charging = false;

    Characteristic* FindCharacteristic(uint16_t handle);
    const Characteristic* FindCharacteristic(uint16_t handle) const;
};

// Builds a model's attribute table in handle order, as a peripheral's database is laid out:
// a notifying or indicating characteristic gets its configuration right after its value.
class ModelBuilder {
public:
    // Continues after the model's last attribute.
    explicit ModelBuilder(Model& model);
    // The next attribute gets `handle`; the handles in between stay unused.
    void SkipTo(uint16_t handle);
    uint16_t AddService(std::string uuid);
    uint16_t AddCharacteristic(std::string uuid, uint8_t properties, std::vector<uint8_t> value);
    uint16_t AddDescriptor(std::string uuid, std::vector<uint8_t> value, bool writable);

private:
    Model& model_;
    uint16_t next_ = 1;
};

// A peripheral with the generic access and generic attribute services only.
Model MakeDevice(std::string name);
// The two models, named "MorvasetR37" / "MorvasetR31" unless a name is given: service fff0 with
// fff1 (command) and the notifying fff4 (battery), fff5 (R37: charging) and fff6 (data), data at
// 100 notifications a second of `data_size` bytes, battery (and charging) once a second.
Model MakeR37(std::string name = "MorvasetR37", size_t data_size = 20);
Model MakeR31(std::string name = "MorvasetR31", size_t data_size = 20);

// The byte the battery characteristic carries, and the charging byte of the R37.
uint8_t BatteryByte(const Model& model);
uint8_t ChargeByte(const Model& model);

}  // namespace simdevices
