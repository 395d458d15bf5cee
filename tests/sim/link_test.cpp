/*
 * Tests link handling in the simulator. It covers direct connections that end a scan and wait for
 * an absent device, refusals while an attempt is pending, and cancellation. It also covers
 * parameter requests and updates, RSSI, and disconnection from either side, including a procedure
 * cut off midway. Finally it covers encryption with and without bonding and with passkey entry.
 */
#include "tests/sim/sim_fixture.h"

namespace {

using Ms = BgapiClient::Ms;

std::vector<uint8_t> ConnectParameters(uint64_t address) {
    // The address, a byte 0 and four 16-bit values, all least significant byte first.
    return Join({Address(address), {0}, Le16(20), Le16(40), Le16(960), Le16(0)});
}

bool IsStatus(const BgapiPacket& p, uint8_t link, uint8_t flags) {
    // Matches a status event by its first two bytes, the link and the flags.
    return p.payload[0] == link && p.payload[1] == flags;
}

TEST_F(SimTest, ConnectingEndsTheScanAndWaitsForAnAbsentDevice) {
    EXPECT_EQ(Result(ids::kDiscover, {2}), 0);
    const uint8_t link = Connect(kR37);
    // Connecting stopped the scan.
    EXPECT_FALSE(dongle_.Scanning());
    EXPECT_EQ(dongle_.ConnectionOf(kR37), link);
    EXPECT_EQ(Result(ids::kDiscover, {2}), 0);  // the host resumes its scan
    EXPECT_EQ(Result(ids::kEndProcedure), 0);

    constexpr uint64_t kLater = 0x0000BEEF0001;
    auto attempt = host().Command(ids::kConnectDirect, ConnectParameters(kLater));
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->U16(0), 0);
    // payload[2] holds the link number of the pending attempt, which differs from the live link.
    const uint8_t pending = attempt->payload[2];
    EXPECT_NE(pending, link);
    // While the attempt is pending, a scan is refused with 0x0181, and so is a second connect.
    EXPECT_EQ(Result(ids::kDiscover, {2}), 0x0181);
    auto second = host().Command(ids::kConnectDirect, ConnectParameters(kR31));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->U16(0), 0x0181);
    // The attempt completes once the device shows up.
    dongle_.AddDevice(bled112sim::MakeDevice(kLater, "Late"));
    EXPECT_TRUE(
        host().Event(ids::kEvtStatus, Ms(2000), [&](const BgapiPacket& p) { return IsStatus(p, pending, 0x05); }));

    // One that is cancelled never comes up.
    constexpr uint64_t kNever = 0x0000BEEF0002;
    ASSERT_TRUE(host().Command(ids::kConnectDirect, ConnectParameters(kNever)));
    // Ending the procedure cancels the pending attempt, so adding the device afterwards brings no
    // status event.
    EXPECT_EQ(Result(ids::kEndProcedure), 0);
    dongle_.AddDevice(bled112sim::MakeDevice(kNever, "Never"));
    // The match uses the address at bytes 2-7 because the cancelled attempt's link number was not
    // recorded.
    EXPECT_FALSE(host().Event(ids::kEvtStatus, Ms(300), [&](const BgapiPacket& p) {
        return std::vector<uint8_t>(p.payload.begin() + 2, p.payload.begin() + 8) == Address(kNever);
    }));
    EXPECT_FALSE(dongle_.ConnectionOf(kNever));
}

TEST_F(SimTest, LinkParametersRssiAndDisconnect) {
    const uint8_t link = Connect(kR37);
    // The peripheral asks for its own parameters shortly after the link comes up.
    auto requested =
        host().Event(ids::kEvtStatus, Ms(2000), [&](const BgapiPacket& p) { return IsStatus(p, link, 0x09); });
    ASSERT_TRUE(requested);
    // After link, flags and address, the request carries a 0 byte, then 16, 400 and 0 as
    // little-endian 16-bit values, then 0xFF.
    EXPECT_EQ(requested->payload, Join({{link, 0x09}, Address(kR37), {0}, Le16(16), Le16(400), Le16(0), {0xFF}}));

    auto update = host().Command(ids::kUpdate, Join({{link}, Le16(12), Le16(12), Le16(0), Le16(200)}));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->U16(1), 0);
    auto changed =
        host().Event(ids::kEvtStatus, Ms(2000), [&](const BgapiPacket& p) { return IsStatus(p, link, 0x09); });
    ASSERT_TRUE(changed);
    // The new status reports the 12 and 200 sent in the update.
    EXPECT_EQ(changed->U16(9), 12);
    EXPECT_EQ(changed->U16(11), 200);
    // The same update with 40 as its first value, above the second value of 12, is refused with
    // 0x0180.
    auto refused = host().Command(ids::kUpdate, Join({{link}, Le16(40), Le16(12), Le16(0), Le16(200)}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->U16(1), 0x0180);

    auto rssi = host().Command(ids::kGetRssi, {link});
    ASSERT_TRUE(rssi);
    // RSSI is a signed byte read as -55.
    EXPECT_EQ(static_cast<int8_t>(rssi->payload[1]), -55);

    auto disconnect = host().Command(ids::kDisconnect, {link});
    ASSERT_TRUE(disconnect);
    EXPECT_EQ(disconnect->U16(1), 0);
    auto gone = host().Event(ids::kEvtDisconnected);
    ASSERT_TRUE(gone);
    // A host-ended link gives reason 0x0216, while a link ended by the device below gives 0x0213.
    EXPECT_EQ(gone->payload, Join({{link}, Le16(0x0216)}));
    // Once the link is gone, RSSI reads 0 and a second disconnect fails with 0x0186.
    EXPECT_EQ(host().Command(ids::kGetRssi, {link})->payload[1], 0);
    EXPECT_EQ(host().Command(ids::kDisconnect, {link})->U16(1), 0x0186);
}

TEST_F(SimTest, LinksThePeripheralOpensOrEnds) {
    const uint8_t unsolicited = dongle_.ConnectUnsolicited(kR31);
    auto status = host().Event(ids::kEvtStatus);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->payload[0], unsolicited);
    // An unsolicited link arrives as a status event with flags 0x05 and the peer address at bytes
    // 2-7.
    EXPECT_EQ(status->payload[1], 0x05);
    EXPECT_EQ(std::vector<uint8_t>(status->payload.begin() + 2, status->payload.begin() + 8), Address(kR31));
    EXPECT_EQ(host().Command(ids::kDisconnect, {unsolicited})->U16(1), 0);
    EXPECT_TRUE(host().Event(ids::kEvtDisconnected));

    // A procedure cut off by the link's end completes with the reason before the disconnection.
    const uint8_t link = Connect(kR37);
    // A long ATT delay keeps the group read outstanding, so the disconnect interrupts it.
    dongle_.SetAttDelay(Ms(10000));
    auto started = host().Command(ids::kReadByGroupType, Join({{link}, Le16(1), Le16(0xFFFF), {2, 0x00, 0x28}}));
    ASSERT_TRUE(started);
    // A second procedure on the busy link is refused with 0x0181.
    EXPECT_EQ(host().Command(ids::kFindInformation, Join({{link}, Le16(1), Le16(2)}))->U16(1), 0x0181);
    EXPECT_TRUE(dongle_.DisconnectDevice(kR37));
    auto completed = host().Event(ids::kEvtCompleted);
    ASSERT_TRUE(completed);
    // The cut-off procedure completes with the disconnect reason before the disconnected event
    // arrives.
    EXPECT_EQ(completed->U16(1), 0x0213);
    auto gone = host().Event(ids::kEvtDisconnected);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->payload, Join({{link}, Le16(0x0213)}));
    // No group results arrive after the link has ended.
    EXPECT_FALSE(host().Event(ids::kEvtGroupFound, Ms(100)));
    // A second device-side disconnect finds no link and returns false.
    EXPECT_FALSE(dongle_.DisconnectDevice(kR37));
}

TEST_F(SimTest, EncryptionBondsAndPasskeys) {
    const uint8_t link = Connect(kR37);
    const auto encrypted = [&] {
        return host().Event(ids::kEvtStatus, Ms(2000), [&](const BgapiPacket& p) { return IsStatus(p, link, 0x03); });
    };
    EXPECT_EQ(host().Command(ids::kEncryptStart, {link, 1})->U16(1), 0);
    auto plain = encrypted();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->payload[15], 0xFF);  // not bondable: no bond

    ASSERT_TRUE(host().Command(ids::kSetBondable, {1}));
    EXPECT_EQ(host().Command(ids::kEncryptStart, {link, 1})->U16(1), 0);
    auto bonded = encrypted();
    ASSERT_TRUE(bonded);
    // Once bondable is set, byte 15 holds bond 0 instead of 0xFF.
    EXPECT_EQ(bonded->payload[15], 0);

    constexpr uint64_t kLocked = 0x0000AB000001;
    auto locked = bled112sim::MakeDevice(kLocked, "Locked");
    // Setting a passkey makes encryption stop at a passkey request.
    locked.passkey = 123456;
    dongle_.AddDevice(std::move(locked));
    const uint8_t secured = Connect(kLocked);
    ASSERT_TRUE(host().Command(ids::kSetParameters, {1, 7, 2}));  // keyboard only
    // The wrong passkey goes first, then the right one. Each attempt restarts encryption and sends
    // the key as four little-endian bytes after the link.
    for (const uint32_t passkey : {654321u, 123456u}) {
        EXPECT_EQ(host().Command(ids::kEncryptStart, {secured, 1})->U16(1), 0);
        ASSERT_TRUE(host().Event(ids::kEvtPasskeyRequest));
        const uint8_t entry[] = {secured, static_cast<uint8_t>(passkey), static_cast<uint8_t>(passkey >> 8),
                                 static_cast<uint8_t>(passkey >> 16), static_cast<uint8_t>(passkey >> 24)};
        EXPECT_EQ(Result(ids::kPasskeyEntry, {std::begin(entry), std::end(entry)}), 0);
    }
    // The failure from the first attempt may already sit in kept_ from while the loop waited for
    // the second request, and Event looks there first.
    auto failed = host().Event(ids::kEvtBondingFail);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->U16(1), 0x0301);
    EXPECT_TRUE(
        host().Event(ids::kEvtStatus, Ms(2000), [&](const BgapiPacket& p) { return IsStatus(p, secured, 0x03); }));
}

}  // namespace
