#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/bluez-sim/controls.h"

namespace bluezsim {

// The commands with which a simulated device acts as a remote client of a registered GATT
// application (what comes back is printed as it arrives):
//   gatt-read DEVICE UUID [OFFSET]       gatt-read-desc DEVICE UUID DESCRIPTOR_UUID
//   gatt-write DEVICE UUID HEX [OFFSET]  gatt-write-command DEVICE UUID HEX
//   gatt-write-long DEVICE UUID HEX      (in pieces, each with its offset)
//   gatt-subscribe DEVICE UUID           gatt-unsubscribe DEVICE UUID
//   gatt-disconnect DEVICE
// Nothing when `words` is not one of them; otherwise what was done, or a line starting "error: ".
std::optional<std::string> ApplyGattCommand(Simulator& simulator, const std::vector<ControlledDevice>& devices,
                                            const std::vector<std::string>& words);

}  // namespace bluezsim
