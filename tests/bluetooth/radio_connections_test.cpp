/*
 * Exercises how a fake radio treats its connections and its status. When Close runs or the radio
 * reports itself unavailable, every registered connection is told so, and Close returns only after
 * each one has removed itself. A StatusChanged event is logged only when a status flag moves, and
 * CreateConnection hands back whatever the driver built. Each fixture opens a FakeRadio on a
 * manager watched by an EventLog and closes it in TearDown if a test left it open.
 */
#include <gtest/gtest.h>

#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/result_codes.h"
#include "framework/communication/custom_connection.h"
#include "tests/bluetooth/event_log.h"
#include "tests/bluetooth/fake_radio.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using fake::FakeRadio;

constexpr const char* kName = "BLED112 (/dev/ttyFAKE0)";

// Goes away, as a GATT client's connection does, when its radio says it is unavailable.
class LeavingConnection final : public zorCommunication::CzorCustomConnection {
public:
    explicit LeavingConnection(CzorBluetoothRadio& radio) : radio_(radio) {}

    // Atomic because a connection whose receiver runs in thread mode stores the reason on that
    // thread while the test reads it.
    std::atomic<std::int32_t> reason{0};

protected:
    // Every other message is ignored. On the unavailable message the connection records its result
    // and then removes itself, which is what lets a closing radio stop waiting for it.
    void MessageHandler(zorCommon::CzorMessageReceiver*, zorCommon::CzorMessage* message) override {
        if (message->Category() != zorCommon::kBluetoothCategory ||
            message->Id() != CzorBluetoothRadioUnavailableMessage::kId)
            return;
        reason = static_cast<CzorBluetoothRadioUnavailableMessage*>(message)->Result();
        radio_.RemoveConnection(this);
    }

private:
    CzorBluetoothRadio& radio_;
};

class RadioConnections : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS); }
    void TearDown() override {
        if (radio.IsOpened()) radio.Close();
    }

    CzorBluetoothManager manager;
    fake::EventLog log{manager};
    // Declared after the manager and log, so it is destroyed before the objects it was built on.
    FakeRadio radio{&manager, kName};
};

TEST_F(RadioConnections, CloseWaitsUntilEveryConnectionHasGone) {
    // One connection delivered on this thread, which Close must pump; one on its own thread.
    LeavingConnection here(radio);
    LeavingConnection elsewhere(radio);
    ASSERT_EQ(here.Receiver().Open(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    ASSERT_EQ(elsewhere.Receiver().Open(zorCommon::kReceiverThreadMode), ZOR_ERR_SUCCESS);
    radio.AddConnection(&here);
    radio.AddConnection(&elsewhere);

    // Close can only return success here after both connections removed themselves, one of them
    // through messages Close pumps on this thread.
    EXPECT_EQ(radio.Close(), ZOR_ERR_SUCCESS);

    // Both reasons are already set when Close returns, so neither connection was left behind.
    EXPECT_EQ(here.reason, ZOR_ERR_RADIO_CLOSING);
    EXPECT_EQ(elsewhere.reason, ZOR_ERR_RADIO_CLOSING);
    here.Receiver().Close();
    elsewhere.Receiver().Close();
}

TEST_F(RadioConnections, ARemovedRadioTellsItsConnectionsOnce) {
    LeavingConnection connection(radio);
    ASSERT_EQ(connection.Receiver().Open(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    radio.AddConnection(&connection);

    // The unavailable status is posted twice, but only one StatusChanged event and one removal
    // follow.
    radio.available = false;
    radio.PostStatusChanged();
    radio.PostStatusChanged();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return connection.reason != 0; }));
    // Draining the queue after the reason arrives would expose a second StatusChanged event if one
    // had been logged.
    ASSERT_TRUE(testsupport::PumpPending());

    EXPECT_EQ(connection.reason, ZOR_ERR_RADIO_REMOVED);
    EXPECT_EQ(log.EventsOf("StatusChanged"), std::vector<std::string>{std::string("StatusChanged ") + kName});
    EXPECT_FALSE(radio.IsAvailable());
    connection.Receiver().Close();
}

TEST_F(RadioConnections, StatusChangesAreReportedWhenAFlagMoves) {
    // The event count rises only when a flag differs from the previous post. The first step
    // matches the state right after Open, so it stays at 0, and the last step repeats the one
    // before, so it stays at 4.
    const struct {
        bool available;
        bool status2;
        std::size_t events;
    } steps[] = {{true, false, 0}, {true, true, 1},  {false, true, 2},
                 {true, true, 3},  {true, false, 4}, {true, false, 4}};
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << "available " << step.available << ", status2 " << step.status2);
        radio.available = step.available;
        radio.status2 = step.status2;
        radio.PostStatusChanged();
        ASSERT_TRUE(testsupport::PumpPending());
        EXPECT_EQ(log.EventsOf("StatusChanged").size(), step.events);
        EXPECT_EQ(radio.IsAvailable(), step.available);
    }
}

TEST_F(RadioConnections, CreateConnectionHandsOutTheDriversConnection) {
    LeavingConnection* made = nullptr;
    // The driver hook keeps a pointer to what it built, so the test can compare it with the
    // connection handed out.
    radio.makeConnection = [&] {
        auto connection = std::make_unique<LeavingConnection>(radio);
        made = connection.get();
        return connection;
    };
    std::unique_ptr<zorCommunication::CzorCustomConnection> connection;

    EXPECT_EQ(radio.CreateConnection(ConnGattClient, connection), ZOR_ERR_SUCCESS);

    EXPECT_EQ(connection.get(), made);
    // The driver call is recorded with the kind's number, which is 2 for ConnGattClient.
    EXPECT_EQ(radio.CallsOf("CreateConnection"), std::vector<std::string>{"CreateConnection 2"});
}

}  // namespace
