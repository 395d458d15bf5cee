#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/packet.h"

namespace vondrel {

// Lock-free FIFO of Packets between the notification dispatch and the relay. It keeps at most
// kMaxQueued of them: when that many wait, the whole backlog is thrown away before the next is
// added, so a reader that falls behind gets fresh data and memory stays flat.
class PacketQueue {
public:
    static constexpr std::int64_t kMaxQueued = 10;

    PacketQueue();
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    void Enqueue(std::shared_ptr<Packet> packet);
    std::shared_ptr<Packet> TryPop();

    // Packets waiting; briefly off by the ones being added or taken at this moment.
    std::int64_t queuedCount() const { return queuedCount_.load(std::memory_order_relaxed); }

private:
    // Room beyond kMaxQueued for producers racing past the count check together.
    static constexpr std::size_t kSlots = 16;

    struct Slot {
        std::atomic<std::size_t> sequence;
        std::shared_ptr<Packet> packet;
    };

    bool TryPush(std::shared_ptr<Packet>& packet);
    std::shared_ptr<Packet> TryPopSlot();

    std::array<Slot, kSlots> slots_;
    alignas(64) std::atomic<std::size_t> pushAt_{0};
    alignas(64) std::atomic<std::size_t> popAt_{0};
    alignas(64) std::atomic<std::int64_t> queuedCount_{0};
};

}  // namespace vondrel
