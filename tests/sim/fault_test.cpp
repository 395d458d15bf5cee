/*
 * Drives the simulated dongle's fault injections through a BgapiClient host. The faults are unplug
 * and replug, lost, late and resized responses, stalls, protocol errors, and writes split across
 * reads or merged into one. Each test arms a fault on the Dongle, sends BGAPI commands and checks
 * what arrives and when. All but the first test use the SimTest fixture; the first builds its own
 * dongle on a link path in the temp directory.
 */
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/sim/sim_fixture.h"

namespace {

using Ms = BgapiClient::Ms;
using Clock = std::chrono::steady_clock;

TEST(SimUnplug, TheHostsReadsEndAndAReplugStartsAfresh) {
    // The process id keeps the link name apart from that of other test processes.
    const std::string link =
        (std::filesystem::temp_directory_path() / ("bled112-sim-test-" + std::to_string(getpid()))).string();
    bled112sim::Dongle dongle({link, 0x00078012A0B1, 3});
    dongle.AddDevice(bled112sim::MakeR37(kR37));
    EXPECT_EQ(dongle.port_path(), link);
    {
        BgapiClient host(link);
        ASSERT_TRUE(
            host.Command(ids::kConnectDirect, Join({Address(kR37), {0}, Le16(20), Le16(40), Le16(960), Le16(0)})));
        ASSERT_TRUE(host.Event(ids::kEvtStatus));
        dongle.Unplug();
        // Whatever was on its way is gone; then the port reports its end.
        while (host.Read(Ms(2000))) {
        }
        EXPECT_TRUE(host.closed());
        EXPECT_FALSE(std::filesystem::exists(link));
    }
    // Unplugging also ended the link made before it.
    EXPECT_FALSE(dongle.ConnectionOf(kR37));

    dongle.Replug();
    BgapiClient host(link);
    EXPECT_TRUE(host.Command(ids::kHello, {}));
    auto end = host.Command(ids::kEndProcedure, {});
    ASSERT_TRUE(end);
    EXPECT_EQ(end->U16(0), 0x0181);
}

TEST_F(SimTest, ALostResponseLeavesTheCommandDone) {
    dongle_.LoseNextResponse(ids::kDiscover);
    // Send is used rather than Command because no response will come; the scan response event
    // shows that the command still took effect.
    host().Send(ids::kDiscover, {2});
    EXPECT_TRUE(host().Event(ids::kEvtScanResponse));
    // Every packet parked while waiting for the event is an event, so the lost response never
    // reached the host.
    for (const BgapiPacket& packet : host().kept())
        EXPECT_TRUE(packet.event);
    // The discovery is still running, so ending it succeeds.
    EXPECT_EQ(Result(ids::kEndProcedure), 0);
}

TEST_F(SimTest, ALateResponseHoldsBackTheNextCommand) {
    const Ms delay(300);
    dongle_.DelayNextResponse(delay, ids::kHello);
    const auto sent = Clock::now();
    host().Send(ids::kHello, {});
    host().Send(ids::kGetInfo, {});
    auto first = host().Read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, ids::kHello);
    // The hello response took at least the delay, and the GetInfo response came only after it.
    EXPECT_GE(Clock::now() - sent, delay);
    auto second = host().Read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, ids::kGetInfo);
}

TEST_F(SimTest, AStalledDongleAnswersNothingUntilItCarriesOnWithWhatWaited) {
    const Ms stall(600);
    const auto start = Clock::now();
    dongle_.Stall(stall);
    host().Send(ids::kHello, {});
    host().Send(ids::kGetInfo, {});
    auto first = host().Read(Ms(5000));
    ASSERT_TRUE(first);
    // Nothing came out before the stall ended, and the queued commands were then answered in the
    // order they were sent.
    EXPECT_GE(Clock::now() - start, stall);
    EXPECT_EQ(first->id, ids::kHello);
    auto second = host().Read(Ms(5000));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, ids::kGetInfo);
}

TEST_F(SimTest, ProtocolErrorsInsteadOfACommandOrOnTheirOwn) {
    dongle_.ProtocolErrorOnNext(0x0180, ids::kDiscover);
    host().Send(ids::kDiscover, {2});
    auto error = host().Read();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->id, ids::kEvtProtocolError);
    EXPECT_EQ(error->U16(0), 0x0180);
    // The protocol error replaced the discovery, so no scan started.
    EXPECT_FALSE(dongle_.Scanning());

    dongle_.SendProtocolError(0x0182);
    auto unprompted = host().Read();
    ASSERT_TRUE(unprompted);
    EXPECT_EQ(unprompted->id, ids::kEvtProtocolError);
    EXPECT_EQ(unprompted->U16(0), 0x0182);
}

TEST_F(SimTest, ResponsesOfAGivenLength) {
    auto normal = host().Command(ids::kGetInfo, {});
    ASSERT_TRUE(normal);
    for (const size_t length : {size_t{2}, size_t{14}}) {
        SCOPED_TRACE(length);
        dongle_.ResizeNextResponse(length);
        auto resized = host().Command(ids::kGetInfo, {});
        ASSERT_TRUE(resized);
        ASSERT_EQ(resized->payload.size(), length);
        for (size_t i = 0; i < length; ++i)
            EXPECT_EQ(resized->payload[i], i < 12 ? normal->payload[i] : 0);
    }
}

TEST_F(SimTest, PacketsSplitAcrossReadsOrCoalescedIntoOne) {
    dongle_.SplitWrites(1, Ms(100));
    ASSERT_TRUE(host().Command(ids::kHello, {}));
    // With writes split, the hello response arrives over at least two reads.
    EXPECT_GE(host().read_sizes().size(), 2u);

    dongle_.SplitWrites(0);
    dongle_.CoalesceWrites(Ms(500));
    const size_t reads = host().read_sizes().size();
    host().Send(ids::kHello, {});
    // The second command goes out only after the dongle has logged the first. Both responses then
    // arrive in one read: two 4-byte headers and 12 payload bytes.
    ASSERT_TRUE(dongle_.WaitUntil(
        [&] {
            const auto commands = dongle_.Commands();
            return !commands.empty() && commands.back().id == ids::kHello;
        },
        Ms(5000)));
    host().Send(ids::kGetInfo, {});
    ASSERT_TRUE(host().Read(Ms(5000)));
    ASSERT_TRUE(host().Read(Ms(5000)));
    ASSERT_EQ(host().read_sizes().size(), reads + 1);
    EXPECT_EQ(host().read_sizes().back(), 4u + 4u + 12u);
}

}  // namespace
