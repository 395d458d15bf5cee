#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bled112sim {

// Appends one BGAPI packet to a byte buffer; the length in the header is filled in on destruction.
// Fields are little-endian, arrays carry their length byte.
class PacketWriter {
public:
    PacketWriter(std::vector<uint8_t>& buffer, bool event, uint16_t id);
    ~PacketWriter();
    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;

    PacketWriter& U8(uint8_t value);
    PacketWriter& U16(uint16_t value);
    PacketWriter& U32(uint32_t value);
    PacketWriter& Address(uint64_t address);
    PacketWriter& Bytes(std::span<const uint8_t> bytes);
    // Arrays longer than 255 bytes are cut to 255, the most a length byte can tell.
    PacketWriter& Array(std::span<const uint8_t> bytes);

private:
    std::vector<uint8_t>& buffer_;
    size_t start_;
    bool event_;
};

}  // namespace bled112sim
