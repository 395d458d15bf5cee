#pragma once

#include <string>
#include <vector>

#include "bench/support/sim_process.h"

namespace bench {

// bluez-sim with an R37 whose data characteristic streams `rate` notifications a second of `size`
// bytes once enabled, battery and charging `statusRate` a second each (0: on change only), on a
// private bus that it names in DBUS_SYSTEM_BUS_ADDRESS. Without `acquire` the stack refuses
// AcquireNotify, so notifications come as property changes.
class BluezSimProcess : public SimProcess {
public:
    BluezSimProcess(const std::string& rate, bool acquire, const char* statusRate = "1", const char* size = "20")
        : SimProcess(BLUEZ_SIM_PROGRAM, Arguments(rate, acquire, statusRate, size), "DBUS_SYSTEM_BUS_ADDRESS") {}

private:
    static std::vector<const char*> Arguments(const std::string& rate, bool acquire, const char* statusRate,
                                              const char* size) {
        std::vector<const char*> arguments{"--models",      "r37",      "--rate", rate.c_str(),
                                           "--status-rate", statusRate, "--size", size};
        if (!acquire) arguments.push_back("--no-acquire");
        return arguments;
    }
};

}  // namespace bench
