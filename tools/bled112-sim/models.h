#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bled112-sim/device_config.h"

namespace bled112sim {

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

inline constexpr uint8_t kFlagsGeneralDiscoverable = 0x06;  // LE general, no BR/EDR

// Flags, complete local name and a 16-bit service list, each only when given.
std::vector<uint8_t> MakeAdvertisingData(std::optional<uint8_t> flags, std::string_view name,
                                         std::optional<uint16_t> service = std::nullopt);

// A peripheral with the generic access and generic attribute services only.
DeviceConfig MakeDevice(uint64_t address, std::string name, std::optional<uint8_t> flags = kFlagsGeneralDiscoverable);
// The two models, named "MorvasetR37" / "MorvasetR31" unless a name is given, streaming data
// at 100 notifications a second once enabled, battery (and R37 charging) once a second.
DeviceConfig MakeR37(uint64_t address, std::string name = "MorvasetR37");
DeviceConfig MakeR31(uint64_t address, std::string name = "MorvasetR31");

// Declaration handles of the extra service that AddTestService appends.
struct TestService {
    uint16_t indicate = 0;    // read, indicate; 8-byte pattern, 10 indications a second
    uint16_t long_value = 0;  // read, write; 60 bytes, with a user description
};
// Appends a 128-bit service for what the models lack: indications, long reads and writes.
TestService AddTestService(DeviceConfig& device);

}  // namespace bled112sim
