#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bled112-sim/device_config.h"
#include "tools/sim-devices/models.h"

namespace bled112sim {

inline constexpr uint8_t kFlagsGeneralDiscoverable = 0x06;  // LE general, no BR/EDR

// Flags, complete local name and a 16-bit service list, each only when given.
std::vector<uint8_t> MakeAdvertisingData(std::optional<uint8_t> flags, std::string_view name,
                                         std::optional<uint16_t> service = std::nullopt);

// A model of tools/sim-devices as a peripheral of the dongle: its attribute table, streams and
// battery, advertising its name and first service, its TX power in the scan response.
DeviceConfig MakePeripheral(uint64_t address, const simdevices::Model& model);

// A peripheral with the generic access and generic attribute services only, without a scan response.
DeviceConfig MakeDevice(uint64_t address, std::string name, std::optional<uint8_t> flags = kFlagsGeneralDiscoverable);
// The maker's two models (see simdevices::MakeR37, MakeR31) with the link's 20-byte data.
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
