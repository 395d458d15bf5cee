#pragma once

#include <string>
#include <string_view>

#include <systemd/sd-bus.h>

namespace zorBluetooth {

// The stack keeps one discovery filter per client, so the radio's one session carries what its
// discovery and its beacon watchers want together.
struct zorDiscoveryFilter {
    std::string Transport;
    bool DuplicateData = false;
};

// `discovery` is the running discovery's transport ("le", "bredr"), empty without one; watchers
// add LE and every repeated advertisement.
zorDiscoveryFilter SessionFilter(std::string_view discovery, bool watching);

// The filter as SetDiscoveryFilter's argument.
int AppendDiscoveryFilter(sd_bus_message* call, const zorDiscoveryFilter& filter);

}  // namespace zorBluetooth
