/*
 * Tests the BLED112 radio's handling of links and pairing requests against the simulated dongle.
 * One test makes the simulator open a link to a device that the radio never asked for while a
 * discovery runs. The other checks the results the radio gives for pairing and for remote queries
 * about a device it does not know.
 */
#include "drivers/bled112/bgapi_identifiers.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "tests/bled112/radio_simulator_fixture.h"
#include "tests/support/pump.h"

namespace zorBluetooth {
namespace {

using RadioLinksTest = SimulatedRadioTest;

TEST_F(RadioLinksTest, ALinkTheRadioDidNotAskForIsClosedAtOnceAndTheScanGoesOn) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    // A long discovery, so the scan is still running when the unasked-for link arrives.
    ASSERT_NO_FATAL_FAILURE(DiscoverDevice(kR37, 30));

    const std::uint8_t connection = dongle_.ConnectUnsolicited(kR37);
    // The radio must end the link and resume scanning. The wait is for both: the simulator shows
    // no connection to kR37 and is scanning again.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !dongle_.ConnectionOf(kR37) && dongle_.Scanning(); }));

    const auto commands = dongle_.Commands();
    const auto disconnect = std::ranges::find(commands, kBgapiConnectionDisconnect, &bled112sim::CommandRecord::id);
    ASSERT_NE(disconnect, commands.end());
    EXPECT_EQ(disconnect->parameters, std::vector<std::uint8_t>{connection});
    // The original gap-discover plus the one that restarts the scan after the link is closed.
    EXPECT_EQ(CommandsSent(kBgapiGapDiscover), 2u);
    bool connected = true;
    EXPECT_EQ(radio_->GetRemoteConnectedStatus(kR37, connected), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(connected);
    EXPECT_EQ(Bled112Radio().FreeConnections(), 3) << "a link the radio refused costs no connection";
}

TEST_F(RadioLinksTest, PairingGoesThroughTheGattClientAndUnknownDevicesAreRefused) {
    // An LE pair request gets a BLED112-specific code, while classic pairing is not supported at
    // all.
    EXPECT_EQ(radio_->RemotePair(kR37, PairLowEnergy), ZOR_ERR_BLED112_PAIRING_NOT_AVAILABLE);
    EXPECT_EQ(radio_->RemotePair(kR37, PairClassic), ZOR_ERR_NOT_SUPPORTED);
    bool paired = true;
    EXPECT_EQ(radio_->GetRemotePaired(kR37, paired), ZOR_ERR_DEVICE_NOT_FOUND);
    // Preset to a nonzero value to show that the failing call resets it to 0.
    std::int8_t rssi = 1;
    EXPECT_EQ(radio_->GetRemoteRssi(kR37, rssi), ZOR_ERR_DEVICE_NOT_FOUND);
    EXPECT_EQ(rssi, 0);
}

}  // namespace
}  // namespace zorBluetooth
