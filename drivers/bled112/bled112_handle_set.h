#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zorBluetooth {

// A set of 16-bit attribute handles without a lock: the reader thread asks it for every
// notification while the owner thread changes it.
class CzorBled112HandleSet {
public:
    // False when the handle was in the set already.
    bool Add(std::uint16_t handle) {
        const std::uint64_t bit = Bit(handle);
        return (Word(handle).fetch_or(bit, std::memory_order_acq_rel) & bit) == 0;
    }
    // False when the handle was not in the set.
    bool Remove(std::uint16_t handle) {
        const std::uint64_t bit = Bit(handle);
        return (Word(handle).fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0;
    }
    bool Contains(std::uint16_t handle) const {
        return (words_[handle >> 6].load(std::memory_order_acquire) & Bit(handle)) != 0;
    }
    void Clear() {
        for (std::atomic<std::uint64_t>& word : words_)
            word.store(0, std::memory_order_release);
    }

private:
    static std::uint64_t Bit(std::uint16_t handle) { return std::uint64_t{1} << (handle & 63); }
    std::atomic<std::uint64_t>& Word(std::uint16_t handle) { return words_[handle >> 6]; }

    std::array<std::atomic<std::uint64_t>, 65536 / 64> words_{};
};

}  // namespace zorBluetooth
