#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bled112-sim/device_config.h"
#include "tools/bled112-sim/dongle.h"

namespace bled112sim {

// A simulated device the controls name ("r37", "r31"), with what it needs to come back after it
// stopped advertising.
struct ControlledDevice {
    std::string name;
    DeviceConfig config;
    simdevices::Stream stream;
};

// The faults and changes a person (or a test) applies to a running simulator, one command line
// at a time:
//   drop [DEVICE]               the device ends its link
//   unplug | plug | replug      the dongle is pulled out, put back in, or both
//   stall SECONDS               the dongle hangs: no answer, nothing sent, then it carries on
//   battery [DEVICE] LEVEL      the battery byte (0 to 255)
//   charging [DEVICE] on|off
//   advertise [DEVICE] on|off   off: the device goes silent (and its link is lost) until on
// Without DEVICE a command applies to every simulated device.
class Controls {
public:
    static constexpr char kHelp[] =
        "commands: drop [DEVICE] | unplug | plug | replug | stall SECONDS | battery [DEVICE] LEVEL |\n"
        "          charging [DEVICE] on|off | advertise [DEVICE] on|off | help\n"
        "          (DEVICE: r37 or r31; without it, every device)\n";

    // The devices must have been added to the dongle.
    Controls(Dongle& dongle, std::vector<ControlledDevice> devices);

    // Carries out one command; returns what it did, or a line starting with "error: ".
    std::string Apply(std::string_view line);

private:
    struct Device {
        ControlledDevice setup;
        bool advertising = true;
    };

    Dongle& dongle_;
    std::vector<Device> devices_;
    bool plugged_ = true;
};

}  // namespace bled112sim
