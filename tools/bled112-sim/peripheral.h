#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "tools/bled112-sim/device_config.h"

namespace bled112sim {

// Run-time state of one streaming characteristic.
struct Stream {
    using Time = std::chrono::steady_clock::time_point;

    simdevices::Stream config;
    uint16_t value_handle = 0;
    uint16_t configuration_handle = 0;
    std::chrono::nanoseconds period{0};  // 0: sent only when the value changes
    bool notify = false;                 // as the central configured it
    bool indicate = false;
    bool changed = false;  // a new value waits to go out
    bool awaiting_confirm = false;
    Time next{};
    uint32_t sequence = 0;
    uint64_t sent = 0;
};

// A peripheral in range of the dongle.
struct Peripheral {
    DeviceConfig config;
    std::vector<Stream> streams;
    int connection = -1;  // handle of its link, -1 when none
    Stream::Time next_advertising{};
};

}  // namespace bled112sim
