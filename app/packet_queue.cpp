#include "app/packet_queue.h"

#include <utility>

namespace vondrel {

// A bounded ring in which each slot's sequence number tells whether it is free for the push of
// that position or filled for its pop, so that pushers and poppers claim slots by one
// compare-exchange and never wait on each other.

PacketQueue::PacketQueue() {
    for (std::size_t i = 0; i < kSlots; ++i)
        slots_[i].sequence.store(i, std::memory_order_relaxed);
}

void PacketQueue::Enqueue(std::shared_ptr<Packet> packet) {
    if (queuedCount_.load(std::memory_order_relaxed) >= kMaxQueued) {
        while (TryPop()) {
        }
    }
    while (!TryPush(packet)) {
        TryPop();
    }
    queuedCount_.fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<Packet> PacketQueue::TryPop() {
    std::shared_ptr<Packet> packet = TryPopSlot();
    if (packet) queuedCount_.fetch_sub(1, std::memory_order_relaxed);
    return packet;
}

bool PacketQueue::TryPush(std::shared_ptr<Packet>& packet) {
    std::size_t pos = pushAt_.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = slots_[pos % kSlots];
        const std::size_t seq = slot.sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(seq - pos);
        if (diff == 0) {
            if (pushAt_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                slot.packet = std::move(packet);
                slot.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false;  // full
        } else {
            pos = pushAt_.load(std::memory_order_relaxed);
        }
    }
}

std::shared_ptr<Packet> PacketQueue::TryPopSlot() {
    std::size_t pos = popAt_.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = slots_[pos % kSlots];
        const std::size_t seq = slot.sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(seq - (pos + 1));
        if (diff == 0) {
            if (popAt_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                std::shared_ptr<Packet> packet = std::move(slot.packet);
                slot.sequence.store(pos + kSlots, std::memory_order_release);
                return packet;
            }
        } else if (diff < 0) {
            return nullptr;  // empty
        } else {
            pos = popAt_.load(std::memory_order_relaxed);
        }
    }
}

}  // namespace vondrel
