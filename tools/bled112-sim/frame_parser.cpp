/*
 * Cuts complete BGAPI packets from the front of a fixed buffer of host bytes. A reader asks
 * WriteArea for room, reads into it, calls Commit, then calls Next until it returns nothing. The
 * bytes of returned packets are reclaimed only by the next WriteArea, which moves the rest to the
 * front, so a returned payload stays valid until then.
 */
#include "tools/bled112-sim/frame_parser.h"

#include <cstring>

#include "tools/bled112-sim/bgapi.h"

namespace bled112sim {

size_t FrameParser::Space() const {
    // Consumed bytes count as room, since WriteArea reclaims them before handing out space.
    return kCapacity - used_ + consumed_;
}

std::span<uint8_t> FrameParser::WriteArea() {
    if (consumed_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + consumed_, used_ - consumed_);
        used_ -= consumed_;
        consumed_ = 0;
    }
    return std::span<uint8_t>(buffer_).subspan(used_);
}

void FrameParser::Commit(size_t count) {
    used_ += count;
}

std::optional<Frame> FrameParser::Next() {
    const size_t available = used_ - consumed_;
    if (available < bgapi::kHeaderSize) return std::nullopt;
    const uint8_t* header = buffer_.data() + consumed_;
    // The length is 11 bits, the low three of the first byte then the second: 0x01, 0x04 gives
    // 0x104 = 260.
    const size_t length = ((header[0] & 0x07u) << 8) | header[1];
    // An incomplete packet stays buffered until more bytes are committed.
    if (available < bgapi::kHeaderSize + length) return std::nullopt;
    Frame frame;
    frame.event = (header[0] & 0x80) != 0;
    frame.id = static_cast<uint16_t>((header[2] << 8) | header[3]);
    frame.payload = std::span<const uint8_t>(header + bgapi::kHeaderSize, length);
    consumed_ += bgapi::kHeaderSize + length;
    return frame;
}

void FrameParser::Reset() {
    consumed_ = 0;
    used_ = 0;
}

}  // namespace bled112sim
