/*
 * Tests how a GATT client connects through the fixture's fake radio and fake connection. They
 * cover which driver calls are made, which thread the events arrive on, how refused, failed and
 * interrupted attempts end, and how disconnecting, closing the radio or destroying the client ends
 * a link. Events show up in log as text such as "Connect 0x0". prepare adjusts each new
 * FakeGattConnection, destroyed counts connections gone, and the Pump helpers deliver queued
 * events on this thread.
 */
#include <future>

#include "framework/bluetooth/bluetooth_exceptions.h"
#include "framework/bluetooth/gatt_messages.h"
#include "gatt_client_fixture.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using namespace gatttest;
using testing::ElementsAre;

using GattClientConnect = GattClientTest;

TEST_F(GattClientConnect, ConnectsThroughTheRadioAndReportsOnThisThread) {
    client.SetDeferredConnect(true);
    ConnectAndWait();

    // "Connect 0x0" is a successful connect; it arrives on this thread because the connect started
    // here.
    EXPECT_THAT(log.Events(), ElementsAre("Connect 0x0"));
    EXPECT_EQ(log.LastThread(), std::this_thread::get_id());
    EXPECT_TRUE(client.Connected());
    EXPECT_THAT(radio->CallsOf("CreateConnection"), ElementsAre("CreateConnection 2"));
    EXPECT_THAT(Connection().Calls(), ElementsAre("PrepareConnect d1 l0"));
    EXPECT_EQ(Connection().Address(), kDevice);
    EXPECT_EQ(Connection().Timeout(), 10000u);
    // A second Connect while linked is refused instead of opening another connection.
    EXPECT_EQ(client.Connect(radio), ZOR_ERR_CONNECTION_ACTIVE);
}

TEST_F(GattClientConnect, PropertiesChangeOnlyWhileDisconnected) {
    client.SetLegacyMode(true);
    client.SetLegacyMode(false);
    ConnectAndWait();

    // Setting a property to the value it already has is allowed while connected; only a real
    // change throws.
    EXPECT_NO_THROW(client.SetAddress(kDevice));
    EXPECT_NO_THROW(client.SetDeferredConnect(false));
    // Each setter here differs from the current value, so each must throw.
    const auto changes = {
        std::function<void()>([&] { client.SetAddress(kDevice + 1); }),
        std::function<void()>([&] { client.SetDeferredConnect(true); }),
        std::function<void()>([&] { client.SetLegacyMode(true); }),
    };
    for (const auto& change : changes) {
        try {
            change();
            ADD_FAILURE() << "no exception";
        } catch (const zorEGattClient& e) {
            EXPECT_STREQ(e.what(), "You can not change this property on connected client.");
        }
    }
    EXPECT_EQ(client.Address(), kDevice);
    EXPECT_FALSE(client.DeferredConnect());
    EXPECT_FALSE(client.LegacyMode());

    // The lock was let go: the client still works.
    EXPECT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    EXPECT_NO_THROW(client.SetAddress(kDevice + 1));
}

TEST_F(GattClientConnect, RefusedConnectLeavesNoConnection) {
    // A null radio and a zero address are both rejected with invalid argument before any link
    // exists.
    EXPECT_EQ(client.Connect(nullptr), ZOR_ERR_INVALID_ARGUMENT);
    client.SetAddress(0);
    EXPECT_EQ(client.Connect(radio), ZOR_ERR_INVALID_ARGUMENT);
    EXPECT_FALSE(client.Connected());
    // The count reads 1 here, so one connection has already gone by this point.
    EXPECT_EQ(destroyed, 1);

    radio->SetResult("CreateConnection", ZOR_ERR_FEATURE_NOT_AVAILABLE);
    client.SetAddress(kDevice);
    // A failing CreateConnection hands its error straight back to the caller.
    EXPECT_EQ(client.Connect(radio), ZOR_ERR_FEATURE_NOT_AVAILABLE);

    prepare = [](fake::FakeGattConnection& c) { c.SetResult("PrepareConnect", ZOR_ERR_NOT_SUPPORTED); };
    radio->SetResult("CreateConnection", ZOR_ERR_SUCCESS);
    // A PrepareConnect failure also comes back directly, and that connection is destroyed too
    // (count 2).
    EXPECT_EQ(client.Connect(radio), ZOR_ERR_NOT_SUPPORTED);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(destroyed, 2);
    // Pumping shows that none of the refused attempts queued an event.
    ASSERT_TRUE(testsupport::PumpPending());
    EXPECT_TRUE(log.Events().empty());
}

TEST_F(GattClientConnect, FailedAttemptEndsWithOneConnectAndParksTheConnection) {
    prepare = [](fake::FakeGattConnection& c) { c.connectResult = ZOR_ERR_CONNECTION_TIMEOUT; };
    ConnectAndWait();
    ASSERT_TRUE(testsupport::PumpPending());

    // One Connect event carries the driver's error; there is no Disconnect event after it.
    EXPECT_THAT(log.Events(), ElementsAre("Connect " + Hex(ZOR_ERR_CONNECTION_TIMEOUT)));
    EXPECT_FALSE(client.Connected());
    std::vector<zorGattService> services(1);
    EXPECT_EQ(client.ReadServices(GattOpDefault, services), ZOR_ERR_CONNECTION_NOT_ACTIVE);
    // The caller's vector is emptied even though the read is refused.
    EXPECT_TRUE(services.empty());
    EXPECT_EQ(destroyed, 0);

    // The parked one goes when the next connection ends and takes its place.
    prepare = nullptr;
    ConnectAndWait();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(destroyed, 1);
    EXPECT_THAT(Connection().CallsOf("DisconnectProc"), testing::SizeIs(1));
}

TEST_F(GattClientConnect, DisconnectWhileConnectingGivesOneTerminatedConnect) {
    prepare = [](fake::FakeGattConnection& c) { c.connectWaitsForTerminate = true; };
    // Connect succeeds and reports connected while ConnectProc is still blocked on terminate.
    ASSERT_EQ(client.Connect(radio), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(client.Connected());

    EXPECT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpPending());

    // Disconnecting mid-connect yields only a Connect event with the terminated error, not a
    // Disconnect.
    EXPECT_THAT(log.Events(), ElementsAre("Connect " + Hex(ZOR_ERR_CONNECTION_TERMINATED)));
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.Disconnect(), ZOR_ERR_CONNECTION_NOT_ACTIVE);
}

TEST_F(GattClientConnect, AHandlerMayConnectAgainFromTheFailedConnect) {
    struct Retry {
        CzorGattClient& client;
        CzorBluetoothRadio* radio;
        std::int32_t result = -1;
        void Connect(CzorGattClient*, std::int32_t error) {
            // Retries only after a failure and only once, since result stops being -1 after the
            // first retry.
            if (error != ZOR_ERR_SUCCESS && result == -1) {
                result = client.Connect(radio);
            }
        }
    } retry{client, radio};
    client.OnConnect.Hook(&retry, &Retry::Connect);
    prepare = [&](fake::FakeGattConnection& c) {
        // The first connection times out; the retry finds one in connections and so succeeds.
        c.connectResult = connections.empty() ? ZOR_ERR_CONNECTION_TIMEOUT : 0;
    };

    ConnectAndWait();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Count() == 2; }));
    client.OnConnect.UnhookAll(&retry);

    EXPECT_EQ(retry.result, ZOR_ERR_SUCCESS);
    EXPECT_THAT(log.Events(), ElementsAre("Connect " + Hex(ZOR_ERR_CONNECTION_TIMEOUT), "Connect 0x0"));
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(connections.size(), 2u);
}

TEST_F(GattClientConnect, AnotherThreadThanTheManagersGetsEventsOnTheConnectionsOwnThread) {
    // Connecting from a thread that is not the manager's sends events to a third thread, the
    // connection's own.
    std::thread other([&] { EXPECT_EQ(client.Connect(radio), ZOR_ERR_SUCCESS); });
    other.join();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Count() == 1; }));

    EXPECT_THAT(log.Events(), ElementsAre("Connect 0x0"));
    EXPECT_NE(log.LastThread(), std::this_thread::get_id());
    EXPECT_NE(log.LastThread(), other.get_id());
    EXPECT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
}

TEST_F(GattClientConnect, DisconnectReturnsWhileItsOwnThreadDeliversAStream) {
    std::thread other([&] { EXPECT_EQ(client.Connect(radio), ZOR_ERR_SUCCESS); });
    other.join();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Connection().State() == zorCommunication::ClientConnected; }));
    ASSERT_EQ(client.Subscribe(notify, 0), ZOR_ERR_SUCCESS);

    std::atomic<bool> streaming{true};
    // The stream keeps notifying throughout, so Disconnect has to return while notifications are
    // still coming in.
    std::thread driver([&] {
        const std::uint8_t byte = 1;
        while (streaming) {
            Connection().Notify(notify.ValueHandle, &byte, 1);
        }
    });
    ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Count() > 10; }));

    EXPECT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    streaming = false;
    driver.join();
    // The last event is the Disconnect, so no notification was raised after it.
    EXPECT_EQ(log.Events().back(), "Disconnect 0x0");
}

TEST_F(GattClientConnect, LinkChangesAreRaisedWhileConnected) {
    ConnectAndWait();
    // Each of the three link messages posted after connecting surfaces as one event, in posting
    // order.
    Connection().Post(new CzorBluetoothLeConnectionParamsChangedMessage(ApiKind(), kDevice));
    Connection().Post(new CzorBluetoothLeMaxPduSizeChangedMessage(ApiKind(), kDevice));
    Connection().Post(new CzorBluetoothLeConnectionPhyChangedMessage(ApiKind(), kDevice));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Count() == 4; }));

    EXPECT_THAT(log.Events(), ElementsAre("Connect 0x0", "ParamsChanged", "PduChanged", "PhyChanged"));
}

TEST_F(GattClientConnect, ClosingTheRadioEndsTheLink) {
    ConnectAndWait();
    EXPECT_EQ(manager.Close(), ZOR_ERR_SUCCESS);

    // Closing the manager disconnects the client with the radio-closing error.
    EXPECT_THAT(log.Events(), ElementsAre("Connect 0x0", "Disconnect " + Hex(ZOR_ERR_RADIO_CLOSING)));
    EXPECT_FALSE(client.Connected());
}

TEST_F(GattClientConnect, DestroyingAConnectedClientDisconnectsIt) {
    auto other = std::make_unique<CzorGattClient>();
    other->SetAddress(kDevice);
    ASSERT_EQ(other->Connect(radio), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Connection().State() == zorCommunication::ClientConnected; }));

    // Destroying the connected client destroys its connection at once, before any pumping.
    other.reset();

    EXPECT_EQ(destroyed, 1);
    // The radio no longer waits for it.
    EXPECT_EQ(manager.Close(), ZOR_ERR_SUCCESS);
}

}  // namespace
