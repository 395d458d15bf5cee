#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vondrel {

// One data notification split into two channels of 31 bytes: bytes 0..30 and bytes 31..61.
class Packet {
public:
    static constexpr std::size_t kChannelSize = 31;
    static constexpr std::size_t kRecordSize = 2 * kChannelSize;

    virtual ~Packet() = default;

    // Appends one byte to each channel; a full channel takes no more.
    void AddPair(std::uint8_t a, std::uint8_t b) {
        if (count_ == kChannelSize) return;
        samplesA_[count_] = a;
        samplesB_[count_] = b;
        ++count_;
    }

    // The record relayed to the reader: both channels in arrival order, zeros where a channel
    // holds fewer than 31 bytes.
    void CopyRecord(std::span<std::uint8_t, kRecordSize> out) const;

private:
    std::array<std::uint8_t, kChannelSize> samplesA_{};
    std::array<std::uint8_t, kChannelSize> samplesB_{};
    std::uint8_t count_ = 0;
};

// A Packet of a data notification: its bytes keep their positions in the record, missing ones
// are zero and bytes past the record are not taken.
std::shared_ptr<Packet> MakePacket(std::span<const std::uint8_t> value);

// The record that the Packet of a data notification gives, made without the Packet.
void CopyRecord(std::span<const std::uint8_t> value, std::span<std::uint8_t, Packet::kRecordSize> out);

}  // namespace vondrel
