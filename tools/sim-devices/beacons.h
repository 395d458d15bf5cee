#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Beacons of every format the framework decodes, as both simulators play them: non-connectable
// advertisers, each repeating its frame at its own interval and heard at its own RSSI.
namespace simdevices {

struct Beacon {
    std::string format;  // as beacon-scan names it: ibeacon, eddystone-url, apple-16, ...
    uint64_t address = 0;
    int8_t rssi = 0;
    std::chrono::milliseconds interval{100};
    std::vector<uint8_t> advertising_data;
};

// One of each format, in a fixed order.
const std::vector<Beacon>& Beacons();

// --beacons: "all", or formats separated by commas; false for an unknown one.
bool ParseBeacons(std::string_view value, std::vector<Beacon>& beacons);

// What the table's beacons carry.
namespace beacon {
inline constexpr const char* kIBeaconUuid = "e2c56db5-dffb-48d2-b060-d0f5a71096e0";
inline constexpr uint16_t kIBeaconMajor = 1;
inline constexpr uint16_t kIBeaconMinor = 2;
inline constexpr int8_t kIBeaconPower = -59;
inline constexpr const char* kEddystoneNamespace = "edd1ebeac04e5defa017";
inline constexpr const char* kEddystoneInstance = "0badc0ffee01";
inline constexpr const char* kEddystoneUrl = "https://www.example.com";
inline constexpr uint16_t kTlmBatteryMillivolts = 3000;
inline constexpr double kTlmTemperature = 23.25;
inline constexpr uint32_t kTlmPduCount = 4096;
inline constexpr uint32_t kTlmUptimeTenths = 36000;
inline constexpr uint16_t kAltBeaconCompany = 0x0118;
inline constexpr uint16_t kAltBeaconId2 = 7;
inline constexpr uint16_t kAltBeaconId3 = 9;
}  // namespace beacon

}  // namespace simdevices
