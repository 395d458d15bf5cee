#pragma once

#include "tools/bled112-sim/device_config.h"
#include "tools/sim-devices/beacons.h"

namespace bled112sim {

// A beacon of the shared table as a peripheral: it only advertises, and cannot be connected.
DeviceConfig MakeBeacon(const simdevices::Beacon& beacon);

}  // namespace bled112sim
