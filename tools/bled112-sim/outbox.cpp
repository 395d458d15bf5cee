/*
 * Keeps bytes for the host in ready_, which is read from offset written_, while one held batch
 * waits for its release time. Hold starts a fresh batch and drops any unreleased bytes; Release
 * appends the batch to ready_ once now reaches that time.
 */
#include "tools/bled112-sim/outbox.h"

namespace bled112sim {

void Outbox::Hold(Time release) {
    held_until_ = release;
    held_bytes_.clear();
}

void Outbox::Release(Time now) {
    if (!held_until_ || now < *held_until_) return;
    ready_.insert(ready_.end(), held_bytes_.begin(), held_bytes_.end());
    held_bytes_.clear();
    held_until_.reset();
}

std::span<const uint8_t> Outbox::Pending() const {
    return std::span<const uint8_t>(ready_).subspan(written_);
}

// Consumed bytes are dropped at once when everything is written, otherwise only after more than
// 65536 have been consumed, so the front is not erased on every partial write.
void Outbox::Consume(size_t count) {
    written_ += count;
    if (written_ == ready_.size()) {
        ready_.clear();
        written_ = 0;
    } else if (written_ > (1u << 16)) {
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(written_));
        written_ = 0;
    }
}

void Outbox::Clear() {
    ready_.clear();
    written_ = 0;
    held_bytes_.clear();
    held_until_.reset();
}

}  // namespace bled112sim
