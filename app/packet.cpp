/*
 * Builds and copies the 62-byte records that carry a data notification: MakePacket splits the
 * bytes over a Packet's two channels, Packet::CopyRecord joins them again, and the free CopyRecord
 * gives the same bytes straight from the notification.
 */
#include "app/packet.h"

#include <algorithm>

namespace vondrel {

void Packet::CopyRecord(std::span<std::uint8_t, kRecordSize> out) const {
    std::copy(samplesA_.begin(), samplesA_.end(), out.begin());
    std::copy(samplesB_.begin(), samplesB_.end(), out.begin() + kChannelSize);
}

std::shared_ptr<Packet> MakePacket(std::span<const std::uint8_t> value) {
    auto packet = std::make_shared<Packet>();
    const std::size_t length = value.size();
    for (std::size_t i = 0; i < Packet::kChannelSize; ++i) {
        const std::size_t j = i + Packet::kChannelSize;
        // Byte i goes to channel A and byte i+31 to channel B; a 40-byte value fills A whole and
        // gives B nine bytes, then zeros.
        packet->AddPair(i < length ? value[i] : 0, j < length ? value[j] : 0);
    }
    return packet;
}

void CopyRecord(std::span<const std::uint8_t> value, std::span<std::uint8_t, Packet::kRecordSize> out) {
    const std::size_t taken = std::min(value.size(), out.size());
    std::copy_n(value.begin(), taken, out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), 0);
}

}  // namespace vondrel
