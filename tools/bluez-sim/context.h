#pragma once

#include <systemd/sd-event.h>

#include <string>
#include <vector>

#include "tools/bluez-sim/faults.h"
#include "tools/bluez-sim/object_tree.h"
#include "tools/bluez-sim/options.h"

namespace bluezsim {

class AgentManager;

// What every simulated object reaches: the loop, the exported tree, the timings and the faults.
struct Context {
    sd_event* event;
    ObjectTree& tree;
    const Options& options;
    Faults& faults;
    AgentManager& agents;
    // Every advertisement registered, as AdvertisingManager records it, across restarts.
    std::vector<std::string>& advertising_log;
};

}  // namespace bluezsim
