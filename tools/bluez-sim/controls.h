#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bluez-sim/simulator.h"

namespace bluezsim {

// A simulated device the controls name ("r37", "r31"), and its data characteristic.
struct ControlledDevice {
    std::string name;
    uint64_t address = 0;
    uint16_t data = 0;  // declaration handle
};

// The faults a person (or a test) applies to a running simulator, one command line at a time:
//   empty [DEVICE]          the device sends one data notification without a byte
//   close-notify [DEVICE]   the service closes the acquired descriptor of the data notifications;
//                           the link stays up
// Without DEVICE a command applies to every simulated device.
class Controls {
public:
    static constexpr char kHelp[] =
        "commands: empty [DEVICE] | close-notify [DEVICE] | help      (DEVICE: r37 or r31; without it, every "
        "device)\n"
        "GATT applications: gatt-read DEVICE UUID [OFFSET] | gatt-read-desc DEVICE UUID DESCRIPTOR | gatt-write DEVICE "
        "UUID HEX [OFFSET] | gatt-write-command DEVICE UUID HEX | gatt-write-long DEVICE UUID HEX | gatt-subscribe "
        "DEVICE UUID | gatt-unsubscribe DEVICE UUID | gatt-disconnect DEVICE\n";

    Controls(Simulator& simulator, std::vector<ControlledDevice> devices);

    // Carries out one command; returns what it did, or a line starting with "error: ".
    std::string Apply(std::string_view line);

private:
    Simulator& simulator_;
    std::vector<ControlledDevice> devices_;
};

}  // namespace bluezsim
