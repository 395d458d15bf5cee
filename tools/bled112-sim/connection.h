#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "tools/bled112-sim/device_config.h"

namespace bled112sim {

struct Peripheral;

struct PreparedWrite {
    uint16_t handle = 0;
    uint16_t offset = 0;
    std::vector<uint8_t> bytes;
};

// One of the dongle's connection slots, from connect_direct (or a peripheral connecting on its
// own) until the link ends.
struct Connection {
    uint32_t serial = 0;  // tells this link from an earlier one on the same handle
    bool open = false;    // false while connect_direct still waits for the device
    uint64_t address = 0;
    uint8_t address_type = 0;
    Peripheral* device = nullptr;  // set once open
    LinkParameters parameters;
    bool encrypted = false;
    uint8_t bond = 0xFF;
    bool bonding_requested = false;
    bool awaiting_passkey = false;
    // An attclient procedure runs until its events, collected here, are due.
    bool procedure_running = false;
    std::chrono::steady_clock::time_point procedure_due{};
    std::vector<uint8_t> procedure_output;
    std::vector<PreparedWrite> prepared;
};

}  // namespace bled112sim
