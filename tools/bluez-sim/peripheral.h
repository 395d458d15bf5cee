#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/sim-devices/beacons.h"
#include "tools/sim-devices/models.h"

namespace bluezsim {

// How a device pairs, and so what the agent is asked.
enum class Pairing {
    kJustWorks,      // nothing asked
    kPasskey,        // RequestPasskey: the user types the passkey the device shows
    kDisplay,        // DisplayPasskey: the device's user types the passkey shown
    kConfirmation,   // RequestConfirmation of a passkey both sides show
    kPinCode,        // RequestPinCode
    kAuthorization,  // RequestAuthorization
};

// A device in the simulated radio's surroundings, handed to Simulator::AddDevice.
struct DeviceSetup {
    uint64_t address = 0;
    bool random_address = false;
    simdevices::Model model{};
    int16_t rssi = -55;
    uint16_t mtu = 247;
    std::map<uint16_t, std::vector<uint8_t>> manufacturer_data{};
    Pairing pairing = Pairing::kJustWorks;
    uint32_t passkey = 123456;
    std::string pin_code{"0000"};
    bool in_range = true;
    // A beacon's advertisement as it goes on the air: the service shows what it parses of it
    // instead of the model's values. Heard at its own interval when not zero, else at the scan's.
    std::vector<uint8_t> advertisement{};
    std::chrono::milliseconds advertising_interval{0};
};

// A device's lasting state: what it is, and what the service keeps of it across restarts.
struct Peripheral {
    DeviceSetup setup;
    bool bonded = false;
    bool trusted = false;
    std::map<uint16_t, uint8_t> att_errors;  // value or descriptor handle: the error its reads and writes get
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> writes;  // declaration or descriptor handle: every write
};

// A beacon of the shared table: a non-connectable device with a random static address.
DeviceSetup BeaconSetup(const simdevices::Beacon& beacon);

// "00:A0:50:00:00:37" and its object path under the adapter.
std::string AddressText(uint64_t address);
std::string DevicePath(const std::string& adapter_path, uint64_t address);

}  // namespace bluezsim
