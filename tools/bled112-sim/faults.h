#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bled112sim {

inline constexpr uint16_t kAnyCommand = 0xFFFF;

// A fault armed for the next command with a matching identifier (or any command).
struct ResponseFault {
    enum class Kind {
        kLose,           // the command runs, its response never reaches the host
        kDelay,          // the response, and all the command causes, come late; later commands wait
        kProtocolError,  // the command is refused with a system protocol_error event instead
        kResize,         // the response payload is cut or zero-padded to `length`
        kNoCompletion,   // the attclient procedure it starts never sends the event that completes it
        kDropLink,       // the procedure is answered, then its link ends (`reason`) without completing it
    };
    Kind kind = Kind::kLose;
    uint16_t command = kAnyCommand;
    std::chrono::milliseconds delay{0};
    uint16_t reason = 0;
    size_t length = 0;
};

// Armed faults, each used once, in the order they were armed.
class FaultPlan {
public:
    void Arm(const ResponseFault& fault) { armed_.push_back(fault); }
    std::optional<ResponseFault> Take(uint16_t command);

private:
    std::vector<ResponseFault> armed_;
};

}  // namespace bled112sim
