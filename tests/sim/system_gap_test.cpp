/*
 * Checks the simulated dongle through a host client on its port: system commands, the packet
 * parser's protocol errors, the rule that GAP procedures run one at a time, and scanning. Tests
 * use the SimTest fixture, which builds the dongle with three devices. The Scan helper starts
 * discovery and groups scan reports by device address until each wanted device has advertised
 * twice. Later tests compare those reports with what the devices were built with.
 */
#include <algorithm>
#include <map>
#include <string>

#include "tests/sim/sim_fixture.h"

namespace {

using Ms = BgapiClient::Ms;

TEST_F(SimTest, SystemCommandsAnswerWithTheDonglesData) {
    auto hello = host().Command(ids::kHello, {});
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->payload.empty());

    auto info = host().Command(ids::kGetInfo, {});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->payload.size(), 12u);

    auto address = host().Command(ids::kAddressGet, {});
    ASSERT_TRUE(address);
    // The dongle's address must be the default from DongleOptions, since the fixture sets no
    // options.
    EXPECT_EQ(address->payload, Address(bled112sim::DongleOptions{}.address));

    auto connections = host().Command(ids::kGetConnections, {});
    ASSERT_TRUE(connections);
    EXPECT_EQ(connections->payload, std::vector<uint8_t>{3});

    // The dongle records each command it received, in order; the four commands above are all of
    // them.
    EXPECT_EQ(dongle_.Commands().size(), 4u);
    EXPECT_EQ(dongle_.Commands().back().id, ids::kGetConnections);
}

TEST_F(SimTest, CommandsTheParserRejectsGetAProtocolError) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t reason;
    };
    // Each case is a raw packet with a four-byte header: a type and length, then a class and a
    // command id. The last case declares two payload bytes, but its second byte gives an array
    // length of 5.
    const Case cases[] = {
        {"unknown command", {0x00, 0x00, 0x0B, 0x01}, 0x0184},
        {"event bit from the host", {0x80, 0x00, 0x00, 0x01}, 0x0184},
        {"hello with a parameter", {0x00, 0x01, 0x00, 0x01, 0x42}, 0x0180},
        {"array longer than the packet", {0x00, 0x02, 0x06, 0x09, 0x00, 0x05}, 0x0180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bypasses the client's packet building, so the dongle receives exactly these bytes.
        host().SendRaw(c.bytes);
        auto error = host().Read();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->event);
        EXPECT_EQ(error->id, ids::kEvtProtocolError);
        EXPECT_EQ(error->U16(0), c.reason);
    }
    // The parser must still accept a well-formed command after every rejected packet.
    EXPECT_TRUE(host().Command(ids::kHello, {}));
}

TEST_F(SimTest, HalfACommandIsDroppedAfterASecond) {
    // Only three bytes of a four-byte header; the dongle waits for the rest and then gives up.
    const uint8_t half[] = {0x00, 0x01, 0x06};
    host().SendRaw(half);
    // Waits well past the dongle's one-second limit so that a slow machine does not fail the test.
    auto error = host().Read(Ms(5000));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->id, ids::kEvtProtocolError);
    EXPECT_EQ(error->U16(0), 0x0185);
    EXPECT_TRUE(host().Command(ids::kHello, {}));
}

TEST_F(SimTest, GapProceduresRunOneAtATime) {
    struct Step {
        uint16_t id;
        std::vector<uint8_t> parameters;
        uint16_t result;
    };
    // The steps depend on their order: the third discovery fails only because the second one is
    // still running, and each end procedure succeeds only while a scan is running.
    const Step steps[] = {
        {ids::kEndProcedure, {}, 0x0181},  // nothing running
        {ids::kDiscover, {3}, 0x0180},     // no such mode
        {ids::kDiscover, {2}, 0},
        {ids::kDiscover, {2}, 0x0181},  // scanning already
        {ids::kEndProcedure, {}, 0},
        {ids::kEndProcedure, {}, 0x0181},
        {ids::kSetScanParameters, Join({Le16(0x00BD), Le16(0x001D), {1}}), 0},
        {ids::kSetScanParameters, Join({Le16(0x0010), Le16(0x0020), {1}}), 0x0180},  // window above interval
        {ids::kSetMode, {2, 2}, 0},
        {ids::kSetMode, {5, 0}, 0x0180},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << step.id);
        EXPECT_EQ(Result(step.id, step.parameters), step.result);
    }
    // The last end procedure stopped the scan. The rejected set mode leaves the discoverable mode
    // from the accepted one.
    EXPECT_FALSE(dongle_.Scanning());
    EXPECT_EQ(dongle_.Advertising().discoverable, 2);
}

// Reports per address while scanning in `mode`, until each of `wanted` advertised twice (so every
// device in range had its turn at least once).
std::map<uint64_t, std::vector<BgapiPacket>> Scan(BgapiClient& host, uint8_t mode, std::vector<uint64_t> wanted) {
    // The mode byte is passed through unchanged: active scanning in
    // ScanReportsTheModelsWithNameAndFlags, general discovery in
    // GeneralDiscoveryLeavesOutDevicesWithoutTheFlag.
    auto started = host.Command(ids::kDiscover, {mode});
    EXPECT_TRUE(started && started->U16(0) == 0);
    std::map<uint64_t, std::vector<BgapiPacket>> seen;
    const auto done = [&] {
        return std::all_of(wanted.begin(), wanted.end(), [&](uint64_t a) {
            // Counts only advertisements; packet type 4, the scan responses, does not count toward
            // the two.
            return std::count_if(seen[a].begin(), seen[a].end(),
                                 [](const BgapiPacket& p) { return p.payload[1] != 4; }) >= 2;
        });
    };
    while (!done()) {
        auto report = host.Event(ids::kEvtScanResponse, Ms(3000));
        // Ms(3000) without a report ends the loop, and the check after it fails.
        if (!report) break;
        uint64_t address = 0;
        // The six address bytes start at payload byte 2, least significant first; with i running
        // from 5 down, payload[7] ends up as the top byte of the address.
        for (int i = 5; i >= 0; --i)
            address = (address << 8) | report->payload[2 + i];
        seen[address].push_back(*report);
    }
    EXPECT_TRUE(done());
    return seen;
}

TEST_F(SimTest, ScanReportsTheModelsWithNameAndFlags) {
    auto seen = Scan(host(), 2, {kR37, kR31, kHidden});
    for (const auto& [address, name] :
         {std::pair{kR37, std::string("MorvasetR37")}, std::pair{kR31, std::string("MorvasetR31")}}) {
        SCOPED_TRACE(name);
        // Packet type 0 is an advertisement, as opposed to the scan responses also collected.
        const auto advertisement = std::find_if(seen[address].begin(), seen[address].end(),
                                                [](const BgapiPacket& p) { return p.payload[1] == 0; });
        ASSERT_NE(advertisement, seen[address].end());
        const auto& payload = advertisement->payload;
        EXPECT_EQ(static_cast<int8_t>(payload[0]), -55);
        EXPECT_EQ(payload[8], 0);     // public address
        EXPECT_EQ(payload[9], 0xFF);  // no bond
        // The advertising data begins at byte 11. Byte 10 gives its length, so the data must run
        // exactly to the end of the payload.
        const std::vector<uint8_t> data(payload.begin() + 11, payload.end());
        EXPECT_EQ(payload[10], data.size());
        // The first structure must be a flags structure: length 2, type 1, value 6.
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 3), (std::vector<uint8_t>{0x02, 0x01, 0x06}));
        EXPECT_NE(std::search(data.begin(), data.end(), name.begin(), name.end()), data.end());
        // Active scanning also brings the scan response packets.
        EXPECT_TRUE(std::any_of(seen[address].begin(), seen[address].end(),
                                [](const BgapiPacket& p) { return p.payload[1] == 4; }));
    }
    // The scan is still running here, so ending it must succeed.
    EXPECT_EQ(Result(ids::kEndProcedure), 0);
}

TEST_F(SimTest, GeneralDiscoveryLeavesOutDevicesWithoutTheFlag) {
    auto seen = Scan(host(), 1, {kR37, kR31});
    // The fixture builds the hidden device without flags, so general discovery (mode 1) must never
    // report it.
    EXPECT_EQ(seen.count(kHidden), 0u);
}

TEST_F(SimTest, DevicesComeAndGo) {
    dongle_.RemoveDevice(kR31);
    dongle_.AddDevice(bled112sim::MakeDevice(0x112233445566, "Other"));
    auto seen = Scan(host(), 2, {kR37, 0x112233445566});
    EXPECT_EQ(seen.count(kR31), 0u);
    // Adding an address that is already present throws, and so does removing one that is gone.
    EXPECT_THROW(dongle_.AddDevice(bled112sim::MakeR37(kR37)), std::invalid_argument);
    EXPECT_THROW(dongle_.RemoveDevice(kR31), std::invalid_argument);
}

}  // namespace
