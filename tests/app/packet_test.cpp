/*
 * Tests Packet, which turns a notification into a fixed-size record, and PacketQueue, which passes
 * packets from a producer to a consumer. They check byte positions and zero padding,
 * first-in-first-out order and the count, the overflow rule that discards the whole backlog, and
 * order across threads. Records are compared both as a Packet gives them and as the free
 * CopyRecord writes them.
 */
#include "app/packet.h"
#include "app/packet_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace vondrel {
namespace {

using Record = std::array<std::uint8_t, Packet::kRecordSize>;

std::vector<std::uint8_t> Counting(std::size_t length, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(length);
    // Gives first, first + 1 and so on. With first 1 the longest case, 244, ends at 244 without
    // wrapping.
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Record RecordOf(const Packet& packet) {
    Record record;
    packet.CopyRecord(record);
    return record;
}

// The record made straight from the notification is the one its Packet gives.
TEST(PacketTest, EveryByteKeepsItsPositionAndMissingOnesAreZero) {
    // The lengths sit around 32 and around the record size, which is 62 as the relay tests use it,
    // plus one far beyond it. Shorter values are zero-padded and longer ones are cut at the
    // record's end.
    for (std::size_t length : {0u, 1u, 20u, 31u, 32u, 61u, 62u, 63u, 244u}) {
        SCOPED_TRACE(length);
        const std::vector<std::uint8_t> value = Counting(length, 1);
        const Record record = RecordOf(*MakePacket(value));
        for (std::size_t i = 0; i < record.size(); ++i) {
            EXPECT_EQ(record[i], i < length ? i + 1 : 0) << "at " << i;
        }
        Record direct;
        // Filled with 0xEE so that a CopyRecord that left bytes untouched would show a mismatch
        // instead of passing on leftover zeros.
        direct.fill(0xEE);
        CopyRecord(value, direct);
        EXPECT_EQ(direct, record);
    }
}

TEST(PacketQueueTest, KeepsOrderAndCount) {
    PacketQueue queue;
    for (std::uint8_t i = 0; i < 5; ++i)
        queue.Enqueue(MakePacket(std::vector<std::uint8_t>{i}));
    EXPECT_EQ(queue.queuedCount(), 5);
    for (std::uint8_t i = 0; i < 5; ++i) {
        auto packet = queue.TryPop();
        ASSERT_TRUE(packet);
        EXPECT_EQ(RecordOf(*packet)[0], i);
    }
    EXPECT_FALSE(queue.TryPop());
    EXPECT_EQ(queue.queuedCount(), 0);
}

TEST(PacketQueueTest, AFullBacklogIsThrownAwayBeforeTheNextPacket) {
    const struct {
        int enqueued;
        std::int64_t left;
        int firstLeft;
    } cases[] = {{10, 10, 0}, {11, 1, 10}, {20, 10, 10}, {21, 1, 20}, {35, 5, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enqueued);
        PacketQueue queue;
        for (int i = 0; i < c.enqueued; ++i) {
            queue.Enqueue(MakePacket(std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)}));
        }
        EXPECT_EQ(queue.queuedCount(), c.left);
        for (int i = c.firstLeft; i < c.enqueued; ++i) {
            auto packet = queue.TryPop();
            ASSERT_TRUE(packet);
            EXPECT_EQ(RecordOf(*packet)[0], i);
        }
        EXPECT_FALSE(queue.TryPop());
    }
}

TEST(PacketQueueTest, AConsumerOnAnotherThreadSeesEveryPacketWholeAndInOrder) {
    constexpr std::uint32_t kPackets = 200000;
    PacketQueue queue;
    std::thread producer([&queue] {
        for (std::uint32_t i = 1; i <= kPackets; ++i) {
            // Fifteen 32-bit words fill bytes 0 to 59; bytes 60 and 61 are left as the record's
            // padding and are not checked.
            std::array<std::uint32_t, 15> value;  // the sequence number over 60 of the 62 bytes
            value.fill(i);
            queue.Enqueue(MakePacket({reinterpret_cast<const std::uint8_t*>(value.data()), sizeof(value)}));
        }
    });
    std::uint32_t last = 0;
    // Ends only once packet kPackets is seen. A drop happens just before a new packet is queued,
    // so the last packet is never discarded.
    while (last != kPackets) {
        auto packet = queue.TryPop();
        if (!packet) {
            std::this_thread::yield();
            continue;
        }
        const Record record = RecordOf(*packet);
        std::uint32_t sequence;
        std::memcpy(&sequence, record.data(), sizeof(sequence));
        ASSERT_GT(sequence, last);  // overflow may drop Packets, never reorder them
        for (std::size_t at = 0; at < 60; at += sizeof(sequence)) {
            ASSERT_EQ(std::memcmp(&record[at], &sequence, sizeof(sequence)), 0);
        }
        last = sequence;
    }
    producer.join();
    // The consumer took the last packet, so nothing is left behind it.
    EXPECT_EQ(queue.queuedCount(), 0);
}

}  // namespace
}  // namespace vondrel
