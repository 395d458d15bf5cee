/*
 * Turns a beacon table entry into a device setup, and renders 48-bit device addresses as colon
 * text and as device object paths.
 */
#include "tools/bluez-sim/peripheral.h"

#include <cstdio>

namespace bluezsim {

DeviceSetup BeaconSetup(const simdevices::Beacon& beacon) {
    DeviceSetup setup;
    setup.address = beacon.address;
    setup.random_address = true;
    setup.rssi = beacon.rssi;
    setup.advertisement = beacon.advertising_data;
    setup.advertising_interval = beacon.interval;
    return setup;
}

std::string AddressText(uint64_t address) {
    // 17 characters plus the terminator; bits above 47 are not printed, so 0x00A050000037 gives
    // "00:A0:50:00:00:37".
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(address >> 40) & 0xFF,
                  static_cast<unsigned>(address >> 32) & 0xFF, static_cast<unsigned>(address >> 24) & 0xFF,
                  static_cast<unsigned>(address >> 16) & 0xFF, static_cast<unsigned>(address >> 8) & 0xFF,
                  static_cast<unsigned>(address) & 0xFF);
    return text;
}

std::string DevicePath(const std::string& adapter_path, uint64_t address) {
    std::string text = AddressText(address);
    for (char& c : text) {
        if (c == ':') c = '_';
    }
    // With "/org/bluez/hci0" and 0x00A050000037 this gives
    // "/org/bluez/hci0/dev_00_A0_50_00_00_37".
    return adapter_path + "/dev_" + text;
}

}  // namespace bluezsim
