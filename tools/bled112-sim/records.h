#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace bled112sim {

// A command as the dongle received it.
struct CommandRecord {
    std::chrono::steady_clock::time_point at{};
    uint16_t id = 0;
    std::vector<uint8_t> parameters{};
};

enum class WriteKind {
    kRequest,  // attribute_write
    kCommand,  // write_command
    kLong,     // prepare_write parts committed by execute_write
};

// A value the central wrote into a peripheral's attribute.
struct WriteRecord {
    uint64_t address = 0;
    uint16_t handle = 0;
    std::vector<uint8_t> value{};
    WriteKind kind = WriteKind::kRequest;
};

// Advertising data the host set, and when.
struct AdvertisedRecord {
    std::chrono::steady_clock::time_point at{};
    std::vector<uint8_t> data{};
};

// What the host set up for the dongle's own advertising.
struct AdvertisingState {
    uint8_t discoverable = 0;
    uint8_t connectable = 0;
    uint16_t interval_min = 0x200;
    uint16_t interval_max = 0x200;
    uint8_t channels = 7;
    std::vector<uint8_t> data{};
    std::vector<uint8_t> scan_response{};
};

}  // namespace bled112sim
