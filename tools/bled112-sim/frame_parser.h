#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bled112sim {

// One packet from the host.
struct Frame {
    bool event = false;  // the message-type bit; a host only ever sends commands
    uint16_t id = 0;
    std::span<const uint8_t> payload;  // valid until the parser is next changed
};

// Reassembles the host's byte stream into packets, however the reads cut it.
class FrameParser {
public:
    // Room left before the parser stops taking bytes (the host then waits in the pty).
    size_t Space() const;
    std::span<uint8_t> WriteArea();
    void Commit(size_t count);

    std::optional<Frame> Next();
    bool HasPartial() const { return used_ > consumed_; }
    void Reset();

private:
    static constexpr size_t kCapacity = 4 * 2052;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kCapacity);
    size_t consumed_ = 0;  // start of the first packet not yet returned
    size_t used_ = 0;      // end of the bytes received
};

}  // namespace bled112sim
