#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bluezsim {

using std::chrono::milliseconds;

// The simulated service's timings and identity; tests shorten what they need to.
struct Options {
    uint64_t adapter_address = 0x001A7DDA7113;
    std::string adapter_name = "vondrel-sim";
    milliseconds advertising_interval{100};  // between sightings of a device while scanning
    milliseconds connect_delay{20};          // Connect until the link is up
    milliseconds connect_timeout{20000};     // to a device out of range, then le-connection-abort-by-local
    milliseconds resolve_delay{40};          // the link up (Connect answered) until ServicesResolved
    milliseconds attribute_delay{2};         // a read, a write request, a configuration write
    milliseconds acquire_delay{10};          // notifications sent this long before AcquireNotify's reply are lost
    milliseconds pairing_delay{20};          // the exchange around the agent's answer
    milliseconds agent_timeout{60000};       // an agent's unanswered request is cancelled after this
    milliseconds device_timeout{30000};      // an unconnected, unpaired device goes this long after its last sighting
    milliseconds restart_delay{100};         // a restarting service is away this long
    bool echo_gatt = false;                  // what GATT applications answer is printed as it comes
    bool echo_advertising = false;           // each advertisement registered is printed
    uint8_t advertising_instances = 5;       // advertisements registered at once at most
};

}  // namespace bluezsim
