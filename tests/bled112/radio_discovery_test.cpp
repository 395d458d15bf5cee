/*
 * Drives a BLED112 radio against the simulated dongle through SimulatedRadioTest. It checks the
 * command sequence sent at setup, a single report per device however often it is scanned, the
 * filtering of devices by their discoverable flags, and how a BGAPI protocol error affects a
 * discovery. The dongle's command log is compared by command id.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "drivers/bled112/bgapi_identifiers.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "tests/bled112/device_recorder.h"
#include "tests/bled112/radio_simulator_fixture.h"
#include "tests/support/deadline.h"

namespace zorBluetooth {
namespace {

using RadioDiscoveryTest = SimulatedRadioTest;

// Addresses of two extra simulated devices, used by the flag-filtering test beside kR37.
constexpr std::uint64_t kQuiet = 0x00A0500000F1;
constexpr std::uint64_t kLimitedOnly = 0x00A0500000F2;

// Keeps the log's order, so comparing against a whole vector also checks the order of the
// commands.
std::vector<std::uint16_t> IdsOf(const std::vector<bled112sim::CommandRecord>& records) {
    std::vector<std::uint16_t> ids;
    ids.reserve(records.size());
    for (const auto& record : records)
        ids.push_back(record.id);
    return ids;
}

TEST_F(RadioDiscoveryTest, TheManagerOpensTheDonglesRadioAndSetsTheDongleUp) {
    std::string name;
    radio_->GetApiName(name);
    EXPECT_EQ(name, "BLED112 (" + linkPath_ + ")");
    EXPECT_EQ(radio_->GetApiKind(), ApiBled112);
    EXPECT_TRUE(radio_->IsLeCapable());
    CzorBluetoothRadio* le = nullptr;
    EXPECT_EQ(manager_.GetLeRadio(le), ZOR_ERR_SUCCESS);
    EXPECT_EQ(le, radio_);
    // Right after setup no link is held, so all three of the dongle's connections are free.
    EXPECT_EQ(Bled112Radio().FreeConnections(), 3);

    // Whatever an earlier user left running is stopped before the dongle is set up, and each of the
    // dongle's three links it may have left open is ended.
    EXPECT_EQ(
        IdsOf(dongle_.Commands()),
        (std::vector<std::uint16_t>{kBgapiSystemHello, kBgapiSystemGetInfo, kBgapiGapEndProcedure, kBgapiSmSetOobData,
                                    kBgapiSystemGetConnections, kBgapiConnectionDisconnect, kBgapiConnectionDisconnect,
                                    kBgapiConnectionDisconnect, kBgapiSmSetBondableMode, kBgapiGapSetMode,
                                    kBgapiGapSetScanParameters, kBgapiGapSetAdvParameters}));
}

// The simulator answers kR37's scans repeatedly. Even so, found_ must hold it once, and only one
// gap-discover command may be sent.
TEST_F(RadioDiscoveryTest, ADeviceIsReportedOnceHoweverOftenItAnswersAndTheScanEndsWithTheDiscovery) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    DeviceRecorder recorder(Bled112Radio().Device());
    ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(DiscoveryCompleted());

    EXPECT_EQ(completions_, std::vector<std::int32_t>{ZOR_ERR_SUCCESS});
    EXPECT_EQ(found_, std::vector<std::uint64_t>{kR37});
    const auto scans = recorder.Snapshot().scans;
    // The device-level recorder sees at least two scan events for kR37, so the single entry in
    // found_ comes from the radio suppressing repeats.
    EXPECT_GE(std::ranges::count(scans, kR37, &DeviceRecorder::Scan::address), 2);
    std::string name;
    EXPECT_EQ(radio_->GetRemoteName(kR37, name), ZOR_ERR_SUCCESS);
    EXPECT_EQ(name, "MorvasetR37");
    std::int32_t type = DeviceUnknown;
    EXPECT_EQ(radio_->GetRemoteDeviceType(kR37, type), ZOR_ERR_SUCCESS);
    EXPECT_EQ(type, DeviceLowEnergy);
    EXPECT_EQ(CommandsSent(kBgapiGapDiscover), 1u);
    // The dongle's own scanning state is polled with a deadline. The completion event reaching
    // this thread does not by itself show that the simulator has stopped scanning.
    EXPECT_TRUE(dongle_.WaitUntil([&] { return !dongle_.Scanning(); }, testsupport::kDeadline));
}

// The first two devices are built with std::nullopt and 0x04 as their flags argument. Only kR37,
// built by MakeR37, may reach OnDeviceFound.
TEST_F(RadioDiscoveryTest, DevicesWithoutDiscoverableFlagsAreListedButNotReported) {
    dongle_.AddDevice(bled112sim::MakeDevice(kQuiet, "Quiet", std::nullopt));
    dongle_.AddDevice(bled112sim::MakeDevice(kLimitedOnly, "BrEdrOnly", 0x04));
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    DeviceRecorder recorder(Bled112Radio().Device());
    ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(DiscoveryCompleted());

    EXPECT_EQ(found_, std::vector<std::uint64_t>{kR37});
    // The unreported devices can still be named, so the radio keeps them in its list.
    for (const auto& [address, expected] : {std::pair{kQuiet, "Quiet"}, std::pair{kLimitedOnly, "BrEdrOnly"}}) {
        std::string name;
        EXPECT_EQ(radio_->GetRemoteName(address, name), ZOR_ERR_SUCCESS);
        EXPECT_EQ(name, expected);
    }
    std::string name;
    // An address that was never added gives DEVICE_NOT_FOUND, so the names above come from the
    // radio's list and not from a fallback.
    EXPECT_EQ(radio_->GetRemoteName(0x00A0500000F3, name), ZOR_ERR_DEVICE_NOT_FOUND);
}

TEST_F(RadioDiscoveryTest, AProtocolErrorEndsTheScanRequestAndLeavesTheRadioUsable) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    // 0x0181: the dongle is in the wrong state.
    dongle_.ProtocolErrorOnNext(0x0181, kBgapiGapDiscover);
    // The error answers the gap-discover command itself, so Discover returns the mapped code
    // directly and no completion event follows.
    EXPECT_EQ(radio_->Discover(2, true), ZOR_ERR_BLED112_WRONG_STATE);
    EXPECT_TRUE(completions_.empty());

    // A protocol error while a discovery only waits for scan responses does not disturb it.
    ASSERT_NO_FATAL_FAILURE(DiscoverDevice(kR37));
    // Sent unprompted, after kR37 has already been reported.
    dongle_.SendProtocolError(0x0181);
    ASSERT_TRUE(DiscoveryCompleted());
    EXPECT_EQ(completions_, std::vector<std::int32_t>{ZOR_ERR_SUCCESS});
    // One gap-discover command was refused and one succeeded.
    EXPECT_EQ(CommandsSent(kBgapiGapDiscover), 2u);
}

}  // namespace
}  // namespace zorBluetooth
