#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "drivers/bled112/bgapi_encoding.h"

namespace zorBluetooth {

// Cuts the byte stream from the dongle into packets inside one fixed buffer. A read may end
// anywhere: in a header, in a payload, or after several packets.
class CzorBgapiPacketReader {
public:
    // Where the next read may put its bytes; never empty.
    std::span<std::uint8_t> FreeSpace() { return {buffer_.data() + filled_, buffer_.size() - filled_}; }

    // Takes `count` bytes just read into FreeSpace() and hands every whole packet to
    // sink(isEvent, identifier, payload, length); the payload (null when the length is 0) is
    // only valid during the call.
    template <class Sink>
    void Commit(std::size_t count, Sink&& sink) {
        filled_ += count;
        std::size_t start = 0;
        while (filled_ - start >= kBgapiHeaderSize) {
            const std::uint8_t* header = buffer_.data() + start;
            const std::size_t length = BgapiPayloadLength(header);
            if (filled_ - start < kBgapiHeaderSize + length) break;
            sink(BgapiIsEvent(header), BgapiIdentifier(header), length ? header + kBgapiHeaderSize : nullptr, length);
            start += kBgapiHeaderSize + length;
        }
        // Only the unfinished packet moves; the buffer always holds at least one whole packet.
        if (start != 0) {
            std::memmove(buffer_.data(), buffer_.data() + start, filled_ - start);
            filled_ -= start;
        }
    }

    void Clear() { filled_ = 0; }

private:
    std::array<std::uint8_t, 2 * kBgapiMaxPacket> buffer_{};
    std::size_t filled_ = 0;
};

}  // namespace zorBluetooth
