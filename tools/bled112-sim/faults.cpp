/*
 * Take hands out the earliest armed fault for this command or for any command, and removes it so
 * each fault fires only once.
 */
#include "tools/bled112-sim/faults.h"

#include <algorithm>

namespace bled112sim {

std::optional<ResponseFault> FaultPlan::Take(uint16_t command) {
    const auto it = std::find_if(armed_.begin(), armed_.end(), [command](const ResponseFault& f) {
        return f.command == kAnyCommand || f.command == command;
    });
    if (it == armed_.end()) return std::nullopt;
    ResponseFault fault = *it;
    armed_.erase(it);
    return fault;
}

}  // namespace bled112sim
