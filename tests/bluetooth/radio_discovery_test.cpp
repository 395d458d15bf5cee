/*
 * Drives a fake radio through discovery. Discover checks the timeout, the radio's state and Low
 * Energy support before it calls the driver. Found and completed reports are posted to the radio
 * by hand, and they must reach the manager as events in a fixed order: started, each device once,
 * then completed. Tests pump messages until the EventLog holds enough discovery events, leaving
 * out StatusChanged entries. The radio is opened in SetUp and closed in TearDown when still open.
 */
#include <gtest/gtest.h>

#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/result_codes.h"
#include "tests/bluetooth/event_log.h"
#include "tests/bluetooth/fake_radio.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using fake::FakeRadio;
using Events = std::vector<std::string>;

constexpr const char* kName = "BLED112 (/dev/ttyFAKE0)";
constexpr std::uint64_t kFirst = 0x0000000000A1;
constexpr std::uint64_t kSecond = 0x0000000000B2;

// The helpers build the exact strings the EventLog records for each discovery event.
std::string Started() {
    return std::string("DiscoveringStarted ") + kName;
}
std::string Found(const char* address) {
    return std::string("DeviceFound ") + kName + " " + address;
}
std::string Completed(std::int32_t result) {
    return std::string("DiscoveringCompleted ") + kName + " " + std::to_string(result);
}

class RadioDiscovery : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS); }
    void TearDown() override {
        if (radio.IsOpened()) radio.Close();
    }

    // Discovery events only: a status change on close is not what these tests look at.
    Events DiscoveryEvents() {
        Events events;
        for (const std::string& event : log.Events()) {
            if (!event.starts_with("StatusChanged")) events.push_back(event);
        }
        return events;
    }

    // Pumps until at least count discovery events are logged, so status changes never satisfy the
    // wait early.
    bool PumpUntilEvents(std::size_t count) {
        return testsupport::PumpUntil([&] { return DiscoveryEvents().size() >= count; });
    }

    CzorBluetoothManager manager;
    fake::EventLog log{manager};
    FakeRadio radio{&manager, kName};
};

TEST_F(RadioDiscovery, AcceptsTwoToSixtyOneSeconds) {
    // Only 2 to 61 seconds are accepted. The cases sit at both edges (1 and 2, 61 and 62) and at
    // the extremes 0 and 255.
    const std::pair<std::uint8_t, std::int32_t> cases[] = {
        {0, ZOR_ERR_DISCOVERY_TIMEOUT_TOO_SHORT},
        {1, ZOR_ERR_DISCOVERY_TIMEOUT_TOO_SHORT},
        {2, ZOR_ERR_SUCCESS},
        {61, ZOR_ERR_SUCCESS},
        {62, ZOR_ERR_DISCOVERY_TIMEOUT_TOO_LONG},
        {255, ZOR_ERR_DISCOVERY_TIMEOUT_TOO_LONG},
    };
    for (const auto& [seconds, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(seconds));
        // Calls are cleared per case, so each check sees only that case's DiscoverLe record.
        radio.ClearCalls();
        EXPECT_EQ(radio.Discover(seconds, true), expected);
        if (expected != ZOR_ERR_SUCCESS) {
            EXPECT_TRUE(radio.CallsOf("DiscoverLe").empty());
            continue;
        }
        // The driver call carries the timeout, e.g. "DiscoverLe 61".
        EXPECT_EQ(radio.CallsOf("DiscoverLe"), Events{"DiscoverLe " + std::to_string(seconds)});
        // Each accepted discovery is completed and its completion awaited. Otherwise the next
        // accepted case would be refused with ZOR_ERR_DISCOVERY_RUNNING.
        radio.PostCompleted(ZOR_ERR_SUCCESS);
        const std::size_t completions = log.EventsOf("DiscoveringCompleted").size();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return log.EventsOf("DiscoveringCompleted").size() > completions; }));
    }
}

TEST_F(RadioDiscovery, RefusesWhatCannotRun) {
    ASSERT_EQ(radio.Discover(2, true), ZOR_ERR_SUCCESS);
    // A running discovery refuses a new one whatever the Low Energy flag. After Close the refusal
    // becomes not-opened instead.
    EXPECT_EQ(radio.Discover(2, true), ZOR_ERR_DISCOVERY_RUNNING);
    EXPECT_EQ(radio.Discover(2, false), ZOR_ERR_DISCOVERY_RUNNING);
    radio.Close();
    EXPECT_EQ(radio.Discover(2, true), ZOR_ERR_RADIO_NOT_OPENED);

    // A second name lets this radio open beside the first; it is made unavailable before Open.
    FakeRadio unavailable(&manager, "BLED112 (/dev/ttyFAKE1)");
    unavailable.available = false;
    ASSERT_EQ(unavailable.Open(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(unavailable.Discover(2, true), ZOR_ERR_RADIO_NOT_AVAILABLE);
    unavailable.Close();
}

TEST_F(RadioDiscovery, LowEnergyNeedsABluetooth4Radio) {
    // Version 5 is below the lowest version the Low Energy checks accept, so only the classic
    // discovery reaches the driver.
    radio.hciVersion = 5;
    EXPECT_EQ(radio.Discover(2, true), ZOR_ERR_LE_NOT_SUPPORTED);
    EXPECT_TRUE(radio.CallsOf("DiscoverLe").empty());
    EXPECT_EQ(radio.Discover(2, false), ZOR_ERR_SUCCESS);
}

TEST_F(RadioDiscovery, ADriverFailureLeavesTheRadioReadyForTheNextDiscovery) {
    radio.SetResult("DiscoverLe", ZOR_ERR_NOT_SUPPORTED);
    // The driver's failure code is returned as is, and the radio still accepts the next Discover.
    EXPECT_EQ(radio.Discover(2, true), ZOR_ERR_NOT_SUPPORTED);
    radio.SetResult("DiscoverLe", ZOR_ERR_SUCCESS);
    EXPECT_EQ(radio.Discover(2, true, true), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(radio.ReportPaired());
    // Only the started event follows, because nothing else is posted for the retried discovery.
    ASSERT_TRUE(PumpUntilEvents(1));
    EXPECT_EQ(DiscoveryEvents(), Events{Started()});
}

TEST_F(RadioDiscovery, ADeviceIsFoundOncePerDiscovery) {
    ASSERT_EQ(radio.Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(PumpUntilEvents(1));
    // The duplicate report of kFirst yields one event, so the first round ends at four events:
    // started, two found, completed.
    radio.PostFound(kFirst);
    radio.PostFound(kFirst);
    radio.PostFound(kSecond);
    radio.PostCompleted(ZOR_ERR_SUCCESS);
    ASSERT_TRUE(PumpUntilEvents(4));

    ASSERT_EQ(radio.Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(PumpUntilEvents(5));
    // The same device is reported again in the second round, because duplicate tracking starts
    // afresh with each discovery; seven events in all.
    radio.PostFound(kFirst);
    radio.PostCompleted(ZOR_ERR_SUCCESS);
    ASSERT_TRUE(PumpUntilEvents(7));

    EXPECT_EQ(DiscoveryEvents(), (Events{Started(), Found("0000000000A1"), Found("0000000000B2"), Completed(0),
                                         Started(), Found("0000000000A1"), Completed(0)}));
}

TEST_F(RadioDiscovery, ReportsThatOvertakeTheStartedMessageFollowIt) {
    // A stack that reports at once posts before the radio has posted its started message.
    radio.onDiscover = [this] {
        // The hook runs inside Discover, so both reports are posted before the started message.
        radio.PostFound(kFirst);
        radio.PostCompleted(ZOR_ERR_SUCCESS);
    };
    ASSERT_EQ(radio.Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(DiscoveryEvents(), (Events{Started(), Found("0000000000A1"), Completed(0)}));

    // The completion was not lost, so the radio is free for the next discovery.
    radio.onDiscover = nullptr;
    EXPECT_EQ(radio.Discover(2, true), ZOR_ERR_SUCCESS);
}

TEST_F(RadioDiscovery, AReportAheadOfTheStartedMessageIsNotOvertakenByTheCompletion) {
    // The device is posted before the started message and the completion after it.
    radio.onDiscover = [this] { radio.PostFound(kFirst); };
    ASSERT_EQ(radio.Discover(2, true), ZOR_ERR_SUCCESS);
    // The completion is posted after Discover returns, behind the started message, while the found
    // report is still ahead of it.
    radio.PostCompleted(ZOR_ERR_SUCCESS);
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(DiscoveryEvents(), (Events{Started(), Found("0000000000A1"), Completed(0)}));
}

TEST_F(RadioDiscovery, IgnoresReportsOutsideADiscoveryAndFromOtherStacks) {
    // Before any discovery these reports are dropped; draining the queue keeps them from being
    // counted later.
    radio.PostFound(kFirst);
    radio.PostCompleted(ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpPending());
    ASSERT_EQ(radio.Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(PumpUntilEvents(1));
    // Reports tagged ApiSystemStack are ignored, even the completion, so the discovery stays
    // running and the later kFirst report is still logged.
    radio.Post(new CzorBluetoothDeviceFoundMessage(ApiSystemStack, kSecond));
    radio.Post(new CzorBluetoothDiscoveringCompletedMessage(ApiSystemStack, ZOR_ERR_SUCCESS));
    radio.PostFound(kFirst);
    ASSERT_TRUE(PumpUntilEvents(2));
    // Draining the queue would expose any event logged beyond the expected two.
    ASSERT_TRUE(testsupport::PumpPending());

    EXPECT_EQ(DiscoveryEvents(), (Events{Started(), Found("0000000000A1")}));
}

}  // namespace
