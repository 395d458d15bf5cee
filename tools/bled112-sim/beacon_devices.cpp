/*
 * Turns a shared-table beacon into a non-connectable DeviceConfig with a random address that only
 * advertises and never asks for link parameters.
 */
#include "tools/bled112-sim/beacon_devices.h"

namespace bled112sim {

DeviceConfig MakeBeacon(const simdevices::Beacon& beacon) {
    DeviceConfig device;
    device.address = beacon.address;
    device.address_type = 1;
    device.name = beacon.format;
    device.advertising_data = beacon.advertising_data;
    device.connectable = false;
    device.rssi = beacon.rssi;
    device.advertising_interval = beacon.interval;
    device.parameter_request_after.reset();
    return device;
}

}  // namespace bled112sim
