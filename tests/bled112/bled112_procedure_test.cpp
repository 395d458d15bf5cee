/*
 * Tests the attribute-client procedures of CzorBled112Device against a simulated R37 peripheral
 * that carries an added test service: discovery, reads, writes, notifications and indications, and
 * each way a waiting procedure can end. SetUp opens the port and connects before every test, so
 * connection_ always starts as a live link. A procedure that must be caught mid-wait runs on a
 * std::async thread. SimulatorReceived makes sure the simulator holds the request before the test
 * unplugs, closes, feeds an event or lets a timeout pass. Feed hands events straight to
 * ProcessEvent as if the dongle had sent them, which lets a test raise events the simulator would
 * not.
 */
#include <gtest/gtest.h>

#include <future>
#include <numeric>

#include "drivers/bled112/bgapi_identifiers.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "tests/bled112/simulated_dongle.h"
#include "tests/support/deadline.h"
#include "tools/bled112-sim/bgapi.h"

namespace zorBluetooth {
namespace {

using namespace std::chrono_literals;

// The peripheral answers only once the test is over: what ends the procedure is what the test does.
constexpr std::chrono::milliseconds kAfterTheTest = testsupport::kDeadline * 2;

using Bytes = std::vector<std::uint8_t>;

// These are the little-endian forms of the 16-bit GATT types 0x2800 (primary service) and 0x2803
// (characteristic declaration). They are passed as the group type and attribute type of discovery.
const Bytes kPrimaryService = {0x00, 0x28};
const Bytes kCharacteristic = {0x03, 0x28};

// R37: service fff0 at 0x0010..0x001B; fff6 data value at 0x001A, its configuration at 0x001B.
constexpr std::uint16_t kBatteryValue = 0x0014;
// kCommandValue accepts a write without response. kBatteryValue is a one-byte value that refuses a
// write request, as ReadsAndWritesReachThePeripheral shows.
constexpr std::uint16_t kCommandValue = 0x0012;
constexpr std::uint16_t kDataValue = 0x001A;
constexpr std::uint16_t kDataConfiguration = 0x001B;

class Bled112Procedure : public SimulatedDongle {
protected:
    // The test service is added to the R37 before the device moves into the simulator.
    // testService_ keeps the handles AddTestService returned, because r37 is no longer usable
    // after the move.
    void SetUp() override {
        SimulatedDongle::SetUp();
        auto r37 = bled112sim::MakeR37(kR37);
        testService_ = bled112sim::AddTestService(r37);
        dongle_.AddDevice(std::move(r37));
        ASSERT_EQ(Open(), ZOR_ERR_SUCCESS);
        // Every test starts with a live connection, and its handle is kept in connection_.
        connection_ = Connect(kR37);
    }

    // A service discovery that the simulator answers only after `delay`, running on its own thread.
    std::future<std::pair<std::int32_t, std::vector<zorBled112Group>>> SlowDiscovery(std::chrono::milliseconds delay) {
        // The delay is set before the thread starts, so the discovery request it sends is already
        // held back by the simulator.
        dongle_.SetAttDelay(delay);
        auto result = std::async(std::launch::async, [this] {
            std::vector<zorBled112Group> groups;
            const std::int32_t code = device_.AttClientReadByGroupType(connection_, 1, 0xFFFF, kPrimaryService, groups);
            return std::make_pair(code, std::move(groups));
        });
        EXPECT_TRUE(SimulatorReceived(kBgapiAttClientReadByGroupType));
        return result;
    }

    // The result of a procedure running on another thread; a wait that outlives the deadline is a
    // failure, and closing the port then releases it.
    std::int32_t Outcome(std::future<std::int32_t>& procedure) {
        // The 20 s bound keeps a stuck procedure from hanging the test run. Close makes get()
        // return instead of blocking.
        if (procedure.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "the procedure still waits";
            device_.Close(0);
        }
        return procedure.get();
    }

    // Reads the characteristic declarations of the fff0 service range 0x0010..0x001B. Only the
    // result code reaches the caller.
    std::future<std::int32_t> ReadDeclarations() {
        return std::async(std::launch::async, [this] {
            std::vector<zorBled112Value> declarations;
            return device_.AttClientReadByType(connection_, 0x0010, 0x001B, kCharacteristic, declarations);
        });
    }

    // Connects to the R37 again once its last link is gone.
    void Reconnect() {
        // Waits until the simulator has dropped its last link to R37 before connecting, then until
        // the new link exists. connection_ takes the new handle, which may differ from the old
        // one.
        ASSERT_TRUE(dongle_.WaitUntil([&] { return !dongle_.ConnectionOf(kR37); }, testsupport::kDeadline));
        connection_ = Connect(kR37);
        ASSERT_TRUE(dongle_.WaitUntil([&] { return dongle_.ConnectionOf(kR37).has_value(); }, testsupport::kDeadline));
    }

    // Events given here skip the serial line and run through ProcessEvent on the test thread,
    // alongside what the reader thread delivers.
    void Feed(std::uint16_t identifier, const Bytes& payload) {
        device_.ProcessEvent(identifier, payload.data(), payload.size());
    }

    bled112sim::TestService testService_;
    // Stays 0xFF only until SetUp connects.
    std::uint8_t connection_ = 0xFF;
};

// The first two services are 0x1800 and 0x1801 in little-endian bytes. Next comes fff0 spanning
// 0x0010..0x001B, and last a service with a 128-bit UUID.
TEST_F(Bled112Procedure, DiscoveryCollectsWhatTheEventsReport) {
    std::vector<zorBled112Group> groups;
    ASSERT_EQ(device_.AttClientReadByGroupType(connection_, 1, 0xFFFF, kPrimaryService, groups), ZOR_ERR_SUCCESS);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].Uuid, (Bytes{0x00, 0x18}));
    EXPECT_EQ(groups[1].Uuid, (Bytes{0x01, 0x18}));
    EXPECT_EQ(groups[2].First, 0x0010);
    EXPECT_EQ(groups[2].Last, 0x001B);
    EXPECT_EQ(groups[2].Uuid, (Bytes{0xF0, 0xFF}));
    EXPECT_EQ(groups[3].Uuid.size(), 16u);

    std::vector<zorBled112Value> declarations;
    ASSERT_EQ(device_.AttClientReadByType(connection_, 0x0010, 0x001B, kCharacteristic, declarations), ZOR_ERR_SUCCESS);
    ASSERT_EQ(declarations.size(), 4u);
    // Each declaration is five bytes, properties, value handle and 16-bit UUID, and its value
    // handle is one above the declaration's own handle.
    const std::uint16_t declarationHandles[] = {0x0011, 0x0013, 0x0016, 0x0019};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(declarations[i].Handle, declarationHandles[i]);
        ASSERT_EQ(declarations[i].Value.size(), 5u);
        EXPECT_EQ(declarations[i].Value[1], declarationHandles[i] + 1);  // value handle, low byte
    }

    // Looking up information from the data value to its configuration gives two entries; the
    // second is the configuration with UUID 0x2902.
    std::vector<zorBled112Information> information;
    ASSERT_EQ(device_.AttClientFindInformation(connection_, kDataValue, kDataConfiguration, information),
              ZOR_ERR_SUCCESS);
    ASSERT_EQ(information.size(), 2u);
    EXPECT_EQ(information[1].Handle, kDataConfiguration);
    EXPECT_EQ(information[1].Uuid, (Bytes{0x02, 0x29}));

    // A failed procedure reports the dongle's mapped result.
    EXPECT_EQ(device_.AttClientReadByGroupType(connection_, 0x0020, 0x0010, kPrimaryService, groups),
              ZOR_ERR_ATT_INVALID_HANDLE);
}

TEST_F(Bled112Procedure, ReadsAndWritesReachThePeripheral) {
    zorBled112Value battery;
    ASSERT_EQ(device_.AttClientReadByHandle(connection_, kBatteryValue, battery), ZOR_ERR_SUCCESS);
    EXPECT_EQ(battery.Handle, kBatteryValue);
    EXPECT_EQ(battery.Value.size(), 1u);

    std::vector<zorBled112Value> parts;
    // The long read comes back in parts. Joined together they must give the 60 bytes 0 to 59.
    ASSERT_EQ(device_.AttClientReadLong(connection_, testService_.long_value + 1, parts), ZOR_ERR_SUCCESS);
    Bytes whole;
    for (const auto& part : parts)
        whole.insert(whole.end(), part.Value.begin(), part.Value.end());
    Bytes expected(60);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(whole, expected);

    // A write request to the battery value is refused by the peripheral with WRITE_NOT_PERMITTED,
    // while a write command to kCommandValue succeeds.
    EXPECT_EQ(device_.AttClientAttributeWrite(connection_, kBatteryValue, Bytes{1}), ZOR_ERR_GATT_WRITE_NOT_PERMITTED);
    EXPECT_EQ(device_.AttClientWriteCommand(connection_, kCommandValue, Bytes{0x25}), ZOR_ERR_SUCCESS);
    const Bytes written(45, 0x5A);
    // 45 bytes in parts of at most 18 are sent at offsets 0, 18 and 36 with lengths 18, 18 and 9.
    // The execute write then commits them as one long write.
    for (std::size_t offset = 0; offset < written.size(); offset += 18) {
        const std::size_t part = std::min<std::size_t>(18, written.size() - offset);
        ASSERT_EQ(
            device_.AttClientPrepareWrite(connection_, testService_.long_value + 1, static_cast<std::uint16_t>(offset),
                                          std::span(written).subspan(offset, part)),
            ZOR_ERR_SUCCESS);
    }
    ASSERT_EQ(device_.AttClientExecuteWrite(connection_, true), ZOR_ERR_SUCCESS);
    // The simulator records the write command first and the committed long write second, the same
    // order they were sent in.
    ASSERT_TRUE(dongle_.WaitUntil([&] { return dongle_.Writes().size() >= 2; }, testsupport::kDeadline));
    const auto writes = dongle_.Writes();
    EXPECT_EQ(writes[0].value, Bytes{0x25});
    EXPECT_EQ(writes[0].kind, bled112sim::WriteKind::kCommand);
    EXPECT_EQ(writes[1].value, written);
    EXPECT_EQ(writes[1].kind, bled112sim::WriteKind::kLong);

    // A 256-byte write command is refused with INVALID_ARGUMENT.
    EXPECT_EQ(device_.AttClientWriteCommand(connection_, kCommandValue, Bytes(256)), ZOR_ERR_INVALID_ARGUMENT);
}

TEST_F(Bled112Procedure, NotificationsPassAWaitingDiscoveryBy) {
    // Writing 1,0 to the data configuration turns on notifications. The test waits for five values
    // so the stream is flowing before discovery starts.
    ASSERT_EQ(device_.AttClientAttributeWrite(connection_, kDataConfiguration, Bytes{1, 0}), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(recorder_.WaitFor([](const DeviceRecorder::Recorded& r) { return r.values.size() >= 5; }));

    // With a 300 ms delay on each answer, at least ten notifications arrive while the discovery
    // waits. None of them may end up among the declarations.
    dongle_.SetAttDelay(300ms);
    const std::size_t seen = recorder_.Snapshot().values.size();
    auto discovery = std::async(std::launch::async, [this] {
        std::vector<zorBled112Value> declarations;
        const std::int32_t code =
            device_.AttClientReadByType(connection_, 0x0001, 0xFFFF, kCharacteristic, declarations);
        return std::make_pair(code, std::move(declarations));
    });
    EXPECT_TRUE(recorder_.WaitFor([&](const DeviceRecorder::Recorded& r) { return r.values.size() >= seen + 10; }));
    const auto [code, declarations] = discovery.get();
    ASSERT_EQ(code, ZOR_ERR_SUCCESS);
    EXPECT_EQ(declarations.size(), 10u);
    for (const auto& declaration : declarations) {
        // A declaration is 5 bytes with a 16-bit UUID, or 19 bytes with a 128-bit UUID.
        EXPECT_TRUE(declaration.Value.size() == 5 || declaration.Value.size() == 19);
        EXPECT_NE(declaration.Handle, kDataValue);
    }
    // Every recorded value is a 20-byte notification of type 1 on the data handle of this link.
    for (const auto& value : recorder_.Snapshot().values) {
        EXPECT_EQ(value.connection, connection_);
        EXPECT_EQ(value.handle, kDataValue);
        EXPECT_EQ(value.type, 1);
        EXPECT_EQ(value.bytes.size(), 20u);
    }
}

// While the discovery is held back for 500 ms, three events arrive: a completion for another
// connection, and version and feature events for this one. None of them may end it.
TEST_F(Bled112Procedure, OnlyItsOwnCompletionEndsAProcedure) {
    auto discovery = SlowDiscovery(500ms);
    const std::uint8_t other = static_cast<std::uint8_t>(connection_ + 1);
    // The first byte of the payload is the connection. Only that byte makes the completion belong
    // to another link.
    Feed(kBgapiEvtAttClientProcedureCompleted, {other, 0x01, 0x04, 0x00, 0x00});
    // The remote side's version and features arrive unasked after a connection.
    Feed(kBgapiEvtConnectionVersionInd, {connection_, 0x09, 0x0F, 0x00, 0x34, 0x12});
    Feed(kBgapiEvtConnectionFeatureInd, {connection_, 0x02, 0x01, 0x00});
    const auto [code, groups] = discovery.get();
    EXPECT_EQ(code, ZOR_ERR_SUCCESS);
    EXPECT_EQ(groups.size(), 4u);
    // The fed events are stored: sub-version 0x1234 from the bytes 0x34, 0x12, and the features
    // from the last two bytes.
    EXPECT_EQ(device_.ConnectionVersion().SubVersion, 0x1234);
    EXPECT_EQ(device_.ConnectionFeatures(), (Bytes{0x01, 0x00}));
}

TEST_F(Bled112Procedure, AProtocolErrorEndsAWaitingProcedure) {
    auto discovery = SlowDiscovery(kAfterTheTest);
    // No answer to the discovery ever comes before the test ends. The protocol error alone ends
    // it, with the mapped result INVALID_PARAMETER.
    dongle_.SendProtocolError(0x0180);
    EXPECT_EQ(discovery.get().first, ZOR_ERR_BLED112_INVALID_PARAMETER);
}

// After an unplug, the waiting discovery ends and any new procedure fails, because the port is
// gone.
TEST_F(Bled112Procedure, UnplugEndsAWaitingProcedure) {
    auto discovery = SlowDiscovery(kAfterTheTest);
    dongle_.Unplug();
    const std::int32_t code = discovery.get().first;
    EXPECT_TRUE(code == ZOR_ERR_CONNECTION_CLOSED || code == ZOR_ERR_CONNECTION_BROKEN) << std::hex << code;
    std::vector<zorBled112Group> groups;
    EXPECT_NE(device_.AttClientReadByGroupType(connection_, 1, 0xFFFF, kPrimaryService, groups), ZOR_ERR_SUCCESS);
}

// Close on the test thread ends the waiting discovery with READ_STOPPED.
TEST_F(Bled112Procedure, CloseEndsAWaitingProcedure) {
    auto discovery = SlowDiscovery(kAfterTheTest);
    device_.Close(0);
    EXPECT_EQ(discovery.get().first, ZOR_ERR_BLED112_READ_STOPPED);
}

// A dongle that reports the link's end without completing the procedure that ran on it.
TEST_F(Bled112Procedure, TheEndOfItsLinkEndsAProcedure) {
    // The simulator ends the link with a connection timeout while read by type runs, and never
    // completes the read. The procedure takes its result from the link's end.
    dongle_.DropLinkDuringProcedure(bled112sim::bgapi::kConnectionTimeout, kBgapiAttClientReadByType);
    auto declarations = ReadDeclarations();
    EXPECT_EQ(Outcome(declarations), ZOR_ERR_CONNECTION_TIMEOUT);

    // The end of another link leaves the procedure running.
    ASSERT_NO_FATAL_FAILURE(Reconnect());
    const std::uint8_t other = static_cast<std::uint8_t>(connection_ + 1);
    dongle_.SetAttDelay(300ms);
    declarations = ReadDeclarations();
    // This waits for the second read-by-type request, the one on the new link, so the fed
    // disconnect of the other link lands mid-wait.
    ASSERT_TRUE(SimulatorReceived(kBgapiAttClientReadByType, 2));
    Feed(kBgapiEvtConnectionDisconnected, {other, 0x13, 0x02});
    EXPECT_EQ(Outcome(declarations), ZOR_ERR_SUCCESS);
}

// The attribute protocol gives a transaction 30 s; a peer that lets it pass has broken the protocol
// and loses its link.
TEST_F(Bled112Procedure, AProcedureThatNeverCompletesTimesOutAndEndsItsLink) {
    // A short procedure timeout stands in for the protocol's 30 s. When it passes, the read fails
    // with TIMEOUT and the simulator loses its link to R37.
    device_.SetProcedureTimeout(300);
    dongle_.LeaveProcedureIncomplete(kBgapiAttClientReadByType);
    auto declarations = ReadDeclarations();
    EXPECT_EQ(Outcome(declarations), ZOR_ERR_TIMEOUT);
    EXPECT_TRUE(dongle_.WaitUntil([&] { return !dongle_.ConnectionOf(kR37); }, testsupport::kDeadline));
    std::vector<zorBled112Group> groups;
    // The timed-out link no longer serves procedures.
    EXPECT_NE(device_.AttClientReadByGroupType(connection_, 1, 0xFFFF, kPrimaryService, groups), ZOR_ERR_SUCCESS);

    // A link made again serves procedures as before.
    ASSERT_NO_FATAL_FAILURE(Reconnect());
    declarations = ReadDeclarations();
    EXPECT_EQ(Outcome(declarations), ZOR_ERR_SUCCESS);
}

TEST_F(Bled112Procedure, IndicationsAreConfirmedFromTheReaderThread) {
    // This callback runs on the reader thread, and for type 5 values it sends the confirmation
    // from that same thread.
    recorder_.onValue = [](CzorBled112Device& device, const DeviceRecorder::Value& value) {
        if (value.type == 5) {
            EXPECT_EQ(device.AttClientIndicateConfirm(value.connection), ZOR_ERR_SUCCESS);
        }
    };
    // The configuration sits two handles above the indicate handle. Writing 2,0 to it turns on
    // indications.
    const std::uint16_t configuration = testService_.indicate + 2;
    ASSERT_EQ(device_.AttClientAttributeWrite(connection_, configuration, Bytes{2, 0}), ZOR_ERR_SUCCESS);
    // The peripheral sends the next indication only once the last one was confirmed.
    EXPECT_TRUE(recorder_.WaitFor([](const DeviceRecorder::Recorded& r) { return r.values.size() >= 3; }));
    // Three values and two confirmations can only happen if each confirmation from the reader
    // thread reached the peripheral.
    EXPECT_TRUE(SimulatorReceived(kBgapiAttClientIndicateConfirm, 2));
    std::uint8_t maximum = 0;
    // An ordinary command still gets its answer afterwards, so confirming from inside the handler
    // left the device working.
    EXPECT_EQ(device_.SystemGetConnections(maximum), ZOR_ERR_SUCCESS);
    EXPECT_EQ(maximum, 3);
}

}  // namespace
}  // namespace zorBluetooth
