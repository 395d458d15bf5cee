/*
 * Covers the dongle leaving and coming back while a SimulatedRadioTest manager holds its radio.
 * DongleStack::Report delivers removal and arrival reports for a link path. testsupport::PumpUntil
 * then delivers messages on this thread until the radio's availability, completions or
 * status-change count show the effect.
 */
#include "drivers/bled112/bgapi_identifiers.h"
#include "tests/bled112/radio_simulator_fixture.h"
#include "tests/support/pump.h"

namespace zorBluetooth {
namespace {

using RadioHotPlugTest = SimulatedRadioTest;

TEST_F(RadioHotPlugTest, UnpluggingEndsTheDiscoveryAndPluggingInMakesTheRadioUsableAgain) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    // A 30-second discovery, so that it is still running when the dongle is unplugged.
    ASSERT_NO_FATAL_FAILURE(DiscoverDevice(kR37, 30));
    const int changesBefore = statusChanges_;

    // Unplugging must abort the running discovery with DISCOVERY_ABORTED and raise a status
    // change. Discover then refuses with RADIO_NOT_AVAILABLE.
    dongle_.Unplug();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !radio_->IsAvailable() && !completions_.empty(); }));
    EXPECT_EQ(completions_, std::vector<std::int32_t>{ZOR_ERR_DISCOVERY_ABORTED});
    EXPECT_GT(statusChanges_, changesBefore);
    EXPECT_EQ(radio_->Discover(2, true), ZOR_ERR_RADIO_NOT_AVAILABLE);

    dongle_.Replug();
    // Replug restores the simulated hardware, and the arrival report is sent separately
    // afterwards. The wait below is for the radio to become available again.
    DongleStack::Report(true, linkPath_);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return radio_->IsAvailable(); }));
    EXPECT_EQ(manager_.Count(), 1) << "the dongle keeps its radio";
    // Cleared so that the second discovery's report and completion are checked on their own.
    found_.clear();
    completions_.clear();
    ASSERT_NO_FATAL_FAILURE(DiscoverDevice(kR37));
    ASSERT_TRUE(DiscoveryCompleted());
    EXPECT_EQ(completions_, std::vector<std::int32_t>{ZOR_ERR_SUCCESS});
}

TEST_F(RadioHotPlugTest, ARemovalReportClosesThePortAndAnArrivalReopensIt) {
    // A removal report for a path that is not linkPath_ must leave this radio open.
    DongleStack::Report(false, "/dev/ttyACM99");
    ASSERT_TRUE(testsupport::PumpPending());
    EXPECT_TRUE(radio_->IsAvailable()) << "another dongle's removal";

    const int changesBefore = statusChanges_;
    DongleStack::Report(false, linkPath_);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ == changesBefore + 1; }));
    EXPECT_FALSE(radio_->IsAvailable());

    DongleStack::Report(true, linkPath_);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ == changesBefore + 2; }));
    EXPECT_TRUE(radio_->IsAvailable());
    // Two hellos and two bondable-mode commands: the setup sequence ran once in SetUp and once
    // more on reopening.
    EXPECT_EQ(CommandsSent(kBgapiSystemHello), 2u);
    EXPECT_EQ(CommandsSent(kBgapiSmSetBondableMode), 2u);
}

}  // namespace
}  // namespace zorBluetooth
