#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vondrel {

inline constexpr std::size_t kRecordSize = 62;
using Record = std::array<std::uint8_t, kRecordSize>;

// Checks the records a reader takes from the socket against the simulators' counting pattern: a
// 32-bit little-endian sequence number, then byte i = sequence + i for the notification's length,
// then zeros. Sequence numbers rise; a stream enabled again starts over at 0, which is counted.
class CountingRecords {
public:
    explicit CountingRecords(std::size_t notifySize) : notifySize_(notifySize) {}

    void Take(const Record& record) {
        const std::uint32_t sequence =
            record[0] | record[1] << 8 | record[2] << 16 | static_cast<std::uint32_t>(record[3]) << 24;
        Record expected{};
        for (std::size_t i = 0; i < notifySize_; ++i) {
            expected[i] = static_cast<std::uint8_t>(i < 4 ? sequence >> (8 * i) : sequence + i);
        }
        if (record != expected && faults_.size() < 10) {
            faults_.push_back("record " + std::to_string(count_) + " is not notification " + std::to_string(sequence) +
                              " of " + std::to_string(notifySize_) + " bytes with zeros after it");
        }
        if (count_ > 0 && sequence <= last_) ++restarts_;
        if (count_ > 0 && sequence > last_ + 1) ++gaps_;
        last_ = sequence;
        ++count_;
    }

    std::uint64_t count() const { return count_; }
    std::uint64_t gaps() const { return gaps_; }
    std::uint64_t restarts() const { return restarts_; }
    const std::vector<std::string>& faults() const { return faults_; }

private:
    std::size_t notifySize_;
    std::uint64_t count_ = 0;
    std::uint64_t gaps_ = 0;
    std::uint64_t restarts_ = 0;
    std::uint32_t last_ = 0;
    std::vector<std::string> faults_;
};

}  // namespace vondrel
