/*
 * Tests that CzorBgapiPacketReader rebuilds whole BGAPI packets from a byte stream however the
 * reads split it. The caller copies bytes into the reader's FreeSpace span and calls Commit with
 * the count. Commit then calls back once for each packet completed, with the event flag, the
 * identifier and the payload. The payload pointer is null when the payload is empty. Feed drives
 * the reader this way and turns the callbacks into Packets that can be compared directly.
 */
#include "drivers/bled112/bgapi_packet_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zorBluetooth {
namespace {

struct Packet {
    bool isEvent;
    std::uint16_t identifier;
    std::vector<std::uint8_t> payload;
    // Records whether the callback got a null payload pointer, which the expected packets require
    // for every empty payload.
    bool nullPayload;

    bool operator==(const Packet&) const = default;
};

std::vector<std::uint8_t> Wire(bool isEvent, std::uint16_t identifier, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> bytes(kBgapiHeaderSize);
    EncodeBgapiHeader(bytes.data(), identifier, payload.size());
    // The event flag is the top bit of header byte 0, set after EncodeBgapiHeader has written the
    // length there.
    if (isEvent) bytes[0] |= 0x80;
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Feeds `stream` in pieces of the given sizes (the last one repeated) and collects the packets.
std::vector<Packet> Feed(const std::vector<std::uint8_t>& stream, std::vector<std::size_t> pieces) {
    CzorBgapiPacketReader reader;
    std::vector<Packet> packets;
    std::size_t at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
        // Each piece is limited by the size asked for, what is left of the stream and the reader's
        // free space. So even a 4096-byte piece fits into the buffer. Past the end of pieces the
        // last size repeats, so {4, 7} feeds 4, 7, 7, 7 and so on.
        const std::size_t piece =
            std::min({pieces[std::min(i, pieces.size() - 1)], stream.size() - at, reader.FreeSpace().size()});
        std::copy_n(stream.begin() + at, piece, reader.FreeSpace().begin());
        at += piece;
        // Commit may deliver zero, one or several packets for one piece.
        reader.Commit(piece, [&](bool isEvent, std::uint16_t id, const std::uint8_t* payload, std::size_t length) {
            packets.push_back(
                {isEvent, id,
                 payload ? std::vector<std::uint8_t>(payload, payload + length) : std::vector<std::uint8_t>(),
                 payload == nullptr});
        });
    }
    return packets;
}

TEST(BgapiPacketReader, ReassemblesPacketsHoweverTheReadsCutThem) {
    // 2047 is the largest length that 11 bits can hold.
    std::vector<std::uint8_t> big(2047);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<Packet> expected = {
        {true, 0x0405, {0x01, 0x19, 0x00, 0x01, 0x02, 0xAA, 0xBB}, false},
        {false, 0x0001, {}, true},
        {true, 0x0007, {}, true},
        {false, 0x0608, {0x00, 0x00}, false},
        {true, 0x0001, big, false},  // length bits 8-10 in header byte 0
        {false, 0x0008, std::vector<std::uint8_t>(12, 0x42), false},
    };
    std::vector<std::uint8_t> stream;
    for (const Packet& p : expected) {
        const auto bytes = Wire(p.isEvent, p.identifier, p.payload);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }

    // Every cut must produce the same six packets in the same order.
    const std::vector<std::vector<std::size_t>> cuts = {
        {stream.size()},  // all coalesced into one read
        {1},              // byte by byte
        {4, 7},           // a header alone, then the rest
        {3, 2, 1000},     // splits inside headers and across packets
        {4096},
    };
    for (const auto& cut : cuts) {
        EXPECT_EQ(Feed(stream, cut), expected) << "first piece " << cut.front();
    }
}

TEST(BgapiPacketReader, TechnologyBitsDoNotChangeTheLength) {
    std::vector<std::uint8_t> stream = Wire(true, 0x0600, {1, 2, 3});
    // 0x78 sets bits 3 to 6 of byte 0 and leaves the event bit and the low length bits alone. The
    // payload read must still be the three bytes.
    stream[0] |= 0x78;
    const auto packets = Feed(stream, {stream.size()});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace zorBluetooth
