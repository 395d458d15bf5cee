#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/bled112-sim/attribute_table.h"
#include "tools/sim-devices/models.h"

namespace bled112sim {

struct LinkParameters {
    uint16_t interval = 16;  // 1.25 ms units
    uint16_t latency = 0;
    uint16_t timeout = 400;  // 10 ms units
};

// One simulated peripheral, handed to Dongle::AddDevice.
struct DeviceConfig {
    uint64_t address = 0;
    uint8_t address_type = 0;  // 0 public, 1 random
    std::string name{};
    std::vector<uint8_t> advertising_data{};
    std::vector<uint8_t> scan_response_data{};  // sent to active scans; empty: none
    bool connectable = true;
    int8_t rssi = -55;
    std::chrono::milliseconds advertising_interval{100};
    // Parameters the peripheral asks for this long after a connection comes up; none: it never asks.
    std::optional<std::chrono::milliseconds> parameter_request_after{50};
    LinkParameters requested_parameters{};
    // Pairing with a passkey (MITM); none: just works.
    std::optional<uint32_t> passkey{};
    AttributeTable attributes{};
    // What its characteristics send once the central enables them in their client configuration:
    // notifications, or indications that wait for indicate_confirm when only those are enabled; a
    // counting pattern is at most 20 bytes, the link's limit.
    std::vector<simdevices::Stream> streams{};
    // Battery and charging state, for the models that report them (declaration handles; 0: none).
    // Without a charging characteristic the battery byte reads above 120 while charging.
    uint16_t battery_characteristic = 0;
    uint16_t charge_characteristic = 0;
    uint8_t battery_level = 75;
    bool charging = false;
};

}  // namespace bled112sim
