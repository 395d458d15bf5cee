#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tools/bluez-sim/context.h"
#include "tools/bluez-sim/pending_call.h"
#include "tools/bluez-sim/timer.h"

namespace bluezsim {

// One ATT exchange in flight on an attribute: the calls waiting for it and its completion.
// BlueZ lets reads at the same offset join a running read and refuses anything else with
// InProgress until it ends.
class AttributeOperation {
public:
    bool busy() const { return !calls_.empty(); }
    uint16_t offset() const { return offset_; }
    // Starts the exchange; `finish` runs after the attribute delay and answers every call.
    void Start(Context& context, sd_bus_message* call, uint16_t offset,
               std::function<void(std::vector<PendingCall>&)> finish);
    void Join(sd_bus_message* call) { calls_.emplace_back(call); }
    // The link went: every waiting call fails.
    void Abort(const Error& error);

private:
    std::vector<PendingCall> calls_;
    uint16_t offset_ = 0;
    Timer timer_;
};

// Reads "offset" and "type" from a ReadValue / WriteValue options dictionary; an error for a
// malformed one.
struct AttributeOptions {
    uint16_t offset = 0;
    std::string type;  // "", "command", "request", "reliable"
};
std::optional<Error> ReadOptions(sd_bus_message* call, AttributeOptions& options);

// Sends a method return carrying a byte array.
void ReplyBytes(PendingCall& call, const std::vector<uint8_t>& value);

}  // namespace bluezsim
