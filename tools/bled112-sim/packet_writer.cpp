/*
 * Builds one BGAPI packet in place. The constructor appends a four-byte header with a zero length,
 * the chained field writers append the payload, and the destructor patches the length, so the
 * writer must go out of scope before the packet is sent.
 */
#include "tools/bled112-sim/packet_writer.h"

#include <algorithm>

namespace bled112sim {

PacketWriter::PacketWriter(std::vector<uint8_t>& buffer, bool event, uint16_t id)
    : buffer_(buffer), start_(buffer.size()), event_(event) {
    buffer_.push_back(0);
    buffer_.push_back(0);
    // The id goes high byte first, unlike the little-endian payload fields.
    buffer_.push_back(static_cast<uint8_t>(id >> 8));
    buffer_.push_back(static_cast<uint8_t>(id));
}

// The length takes 11 bits: bit 7 of the first byte marks an event, and its low three bits hold
// length bits 8 to 10. A 300-byte response gets the header bytes 01 2C.
PacketWriter::~PacketWriter() {
    const size_t length = buffer_.size() - start_ - 4;
    buffer_[start_] = static_cast<uint8_t>((event_ ? 0x80 : 0x00) | ((length >> 8) & 0x07));
    buffer_[start_ + 1] = static_cast<uint8_t>(length);
}

PacketWriter& PacketWriter::U8(uint8_t value) {
    buffer_.push_back(value);
    return *this;
}

PacketWriter& PacketWriter::U16(uint16_t value) {
    buffer_.push_back(static_cast<uint8_t>(value));
    buffer_.push_back(static_cast<uint8_t>(value >> 8));
    return *this;
}

PacketWriter& PacketWriter::U32(uint32_t value) {
    return U16(static_cast<uint16_t>(value)).U16(static_cast<uint16_t>(value >> 16));
}

PacketWriter& PacketWriter::Address(uint64_t address) {
    // Six address bytes, least significant first.
    for (int i = 0; i < 6; ++i)
        buffer_.push_back(static_cast<uint8_t>(address >> (8 * i)));
    return *this;
}

PacketWriter& PacketWriter::Bytes(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return *this;
}

PacketWriter& PacketWriter::Array(std::span<const uint8_t> bytes) {
    const size_t length = std::min<size_t>(bytes.size(), 255);
    buffer_.push_back(static_cast<uint8_t>(length));
    return Bytes(bytes.first(length));
}

}  // namespace bled112sim
