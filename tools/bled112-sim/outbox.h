#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bled112sim {

// Bytes on their way to the host. A late response, with whatever its command caused, waits in a
// held batch until its release time; everything else is ready at once.
class Outbox {
public:
    using Time = std::chrono::steady_clock::time_point;

    std::vector<uint8_t>& Ready() { return ready_; }
    // Packets appended to Held() from now on wait until `release`.
    void Hold(Time release);
    std::vector<uint8_t>& Held() { return held_bytes_; }
    bool Holding() const { return held_until_.has_value(); }
    std::optional<Time> HeldUntil() const { return held_until_; }
    void Release(Time now);

    std::span<const uint8_t> Pending() const;
    void Consume(size_t count);
    size_t Backlog() const { return ready_.size() - written_; }
    void Clear();

private:
    std::vector<uint8_t> ready_;
    size_t written_ = 0;
    std::vector<uint8_t> held_bytes_;
    std::optional<Time> held_until_;
};

}  // namespace bled112sim
