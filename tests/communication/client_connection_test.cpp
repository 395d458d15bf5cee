/*
 * Tests CzorClientConnection through FakeClient, whose fields choose the connect result and
 * whether connecting waits for a terminate, and whose log records each OnConnect and OnDisconnect
 * with its code. In window mode the events are raised on this thread while PumpUntil or
 * PumpPending pumps; in thread mode they are raised on another thread. Jobs added to client.jobs
 * post data or a disconnect from the driver side. The cases cover state changes, failed and
 * cancelled attempts, data routing, reconnecting and the argument and state checks on each call.
 */
#include "framework/communication/client_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/common/message_receiver.h"
#include "framework/common/result_codes.h"
#include "tests/communication/connection_fakes.h"
#include "tests/support/pump.h"

namespace {

using fakeconn::FakeClient;
using fakeconn::Hex;
using testing::ElementsAre;
using testsupport::PumpUntil;
using namespace zorCommunication;

// Connect timeout; 0 is refused as an invalid argument.
constexpr std::uint32_t kTimeout = 10000;

class ClientConnection : public testing::Test {
protected:
    // Connects in window mode and waits for the outcome.
    void ConnectAndWait() {
        ASSERT_EQ(client.Connect(zorCommon::kReceiverWindowMode, kTimeout), ZOR_ERR_SUCCESS);
        // One log entry means the connect outcome, success or failure, has been raised.
        ASSERT_TRUE(PumpUntil([&] { return client.log.Count() == 1; }));
    }

    FakeClient client;
};

TEST_F(ClientConnection, ConnectsRunsAndDisconnectsInOrder) {
    ConnectAndWait();
    EXPECT_EQ(client.State(), ClientConnected);
    // Run is entered once after a successful connect.
    ASSERT_TRUE(PumpUntil([&] { return client.runs == 1; }));

    EXPECT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(client.State(), ClientDisconnected);
    EXPECT_EQ(client.disconnectProcs, 1);
    // A local Disconnect is reported with 0x0, the same code a successful connect shows.
    EXPECT_THAT(client.log.Events(), ElementsAre("Connect 0x0", "Disconnect 0x0"));
    // Both events were raised on this thread, the one that pumps in window mode.
    EXPECT_EQ(client.eventThreads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
}

TEST_F(ClientConnection, FailedConnectProcReportsItsCodeAndNeverRuns) {
    client.connectResult = ZOR_ERR_CONNECTION_TIMEOUT;
    ConnectAndWait();
    // Drains whatever is still queued, so a stray Run or Disconnect would show.
    ASSERT_TRUE(testsupport::PumpPending());

    EXPECT_THAT(client.log.Events(), ElementsAre("Connect " + Hex(ZOR_ERR_CONNECTION_TIMEOUT)));
    EXPECT_EQ(client.State(), ClientDisconnected);
    EXPECT_EQ(client.runs, 0);
    EXPECT_EQ(client.disconnectProcs, 0);
    // A failed attempt leaves nothing to disconnect.
    EXPECT_EQ(client.Disconnect(), ZOR_ERR_CONNECTION_NOT_ACTIVE);
}

TEST_F(ClientConnection, DisconnectWhileConnectingEndsTheAttemptOnce) {
    // The fake's connect proc now blocks until terminated, keeping the client in ClientConnecting.
    client.connectWaitsForTerminate = true;
    ASSERT_EQ(client.Connect(zorCommon::kReceiverWindowMode, kTimeout), ZOR_ERR_SUCCESS);
    EXPECT_EQ(client.State(), ClientConnecting);

    EXPECT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpPending());

    // The attempt ends with one Connect event carrying ZOR_ERR_CONNECTION_TERMINATED and no
    // Disconnect event.
    EXPECT_THAT(client.log.Events(), ElementsAre("Connect " + Hex(ZOR_ERR_CONNECTION_TERMINATED)));
    EXPECT_EQ(client.runs, 0);
    EXPECT_EQ(client.State(), ClientDisconnected);
}

TEST_F(ClientConnection, DataBeforeTheConnectResultIsDroppedAndLaterDataArrivesInOrder) {
    // Data the fake posts while still connecting must not reach the log.
    client.postedWhileConnecting = {0xEE};
    ConnectAndWait();
    // Posted after the connect result, so each PostData appears as its own Data entry, in posting
    // order.
    client.jobs.Add([&] {
        const std::uint8_t first[] = {1, 2};
        const std::uint8_t second[] = {3};
        client.PostData(first, sizeof first);
        client.PostData(second, sizeof second);
    });
    ASSERT_TRUE(PumpUntil([&] { return client.log.Count() == 3; }));

    EXPECT_THAT(client.log.Events(), ElementsAre("Connect 0x0", "Data 01 02", "Data 03"));
}

TEST_F(ClientConnection, DataProcessorTakesTheDataInsteadOfOnData) {
    struct Processor : CzorDataProcessor {
        std::vector<std::uint8_t> got;
        void ProcessData(const std::uint8_t* data, std::uint32_t length) override { got.assign(data, data + length); }
    } processor;
    // With a processor set, data goes to ProcessData and the log holds only the connect event.
    client.SetDataProcessor(&processor);
    ConnectAndWait();
    client.jobs.Add([&] {
        const std::uint8_t bytes[] = {5, 6};
        client.PostData(bytes, sizeof bytes);
    });

    ASSERT_TRUE(PumpUntil([&] { return processor.got.size() == 2; }));
    EXPECT_THAT(client.log.Events(), ElementsAre("Connect 0x0"));
}

TEST_F(ClientConnection, DriverDisconnectGivesItsReason) {
    ConnectAndWait();
    // A driver-side disconnect carries its reason to OnDisconnect and runs the disconnect proc
    // once.
    client.jobs.Add([&] { client.PostDisconnect(ZOR_ERR_CONNECTION_BROKEN); });

    ASSERT_TRUE(PumpUntil([&] { return client.log.Count() == 2; }));
    EXPECT_EQ(client.log.Events()[1], "Disconnect " + Hex(ZOR_ERR_CONNECTION_BROKEN));
    EXPECT_EQ(client.State(), ClientDisconnected);
    EXPECT_EQ(client.disconnectProcs, 1);
}

TEST_F(ClientConnection, RefusesBadConnectRequests) {
    EXPECT_EQ(client.Connect(zorCommon::kReceiverWindowMode, 0), ZOR_ERR_INVALID_ARGUMENT);
    // An unknown mode is refused with the receiver's own code, and the state stays disconnected.
    EXPECT_EQ(client.Connect(7, kTimeout), ZOR_ERR_RECEIVER_MODE);
    EXPECT_EQ(client.State(), ClientDisconnected);

    client.connectWaitsForTerminate = true;
    ASSERT_EQ(client.Connect(zorCommon::kReceiverWindowMode, kTimeout), ZOR_ERR_SUCCESS);
    // A second Connect is refused while the first is still connecting.
    EXPECT_EQ(client.Connect(zorCommon::kReceiverWindowMode, kTimeout), ZOR_ERR_CONNECTION_ACTIVE);
}

TEST_F(ClientConnection, ConnectsAgainAfterAFailedAttempt) {
    client.connectResult = ZOR_ERR_CONNECTION_TIMEOUT;
    ConnectAndWait();
    client.connectResult = ZOR_ERR_SUCCESS;
    // After a failed attempt the client is disconnected and may connect again.
    ASSERT_EQ(client.Connect(zorCommon::kReceiverWindowMode, kTimeout), ZOR_ERR_SUCCESS);

    ASSERT_TRUE(PumpUntil([&] { return client.log.Count() == 2; }));
    EXPECT_EQ(client.log.Events()[1], "Connect 0x0");
}

TEST_F(ClientConnection, ThreadModeRaisesEventsOnTheReceiversThread) {
    ASSERT_EQ(client.Connect(zorCommon::kReceiverThreadMode, kTimeout), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(PumpUntil([&] { return client.log.Count() == 1; }));
    client.jobs.Add([&] { client.PostDisconnect(ZOR_ERR_CONNECTION_CLOSED); });
    ASSERT_TRUE(PumpUntil([&] { return client.log.Count() == 2; }));

    EXPECT_THAT(client.log.Events(), ElementsAre("Connect 0x0", "Disconnect " + Hex(ZOR_ERR_CONNECTION_CLOSED)));
    // In thread mode the events are raised off this thread.
    EXPECT_NE(client.eventThreads[0], std::this_thread::get_id());
}

TEST(ThreadModeClient, ConnectProcThatFailsAtOnceEndsTheAttemptCleanly) {
    // The failure is handled on the delivery thread, racing with Connect's return.
    for (int i = 0; i < 100; ++i) {
        // A fresh client on each of 100 rounds gives the race between the delivery thread and
        // Connect's return chances to show.
        FakeClient client;
        client.connectResult = ZOR_ERR_CONNECTION_CLOSED;
        ASSERT_EQ(client.Connect(zorCommon::kReceiverThreadMode, kTimeout), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(PumpUntil([&] { return client.log.Count() == 1; }));
        EXPECT_EQ(client.log.Events()[0], "Connect " + Hex(ZOR_ERR_CONNECTION_CLOSED));
        EXPECT_EQ(client.runs, 0);
    }
}

// OnDisconnect's handler reconnects in thread mode from inside itself and lingers up to 300 ms.
// The new OnConnect must wait until that handler has returned, or overlapped is set.
TEST(ThreadModeClient, ReconnectFromTheDisconnectHandlerDeliversOnlyOnceThatHandlerHasReturned) {
    struct Reconnect {
        void Disconnected(CzorClientConnection* client, std::int32_t) {
            if (!reconnect) return;
            reconnect = false;
            inside = true;
            result = client->Connect(zorCommon::kReceiverThreadMode, kTimeout);
            // Long enough for a delivery thread that does not wait to raise the new OnConnect.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (connects < 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            inside = false;
        }
        void Connected(CzorClientConnection*, std::int32_t) {
            if (inside) overlapped = true;
            ++connects;
        }
        // Atomic because the handler runs on the delivery thread while this thread reads the
        // results.
        std::atomic<bool> reconnect{true}, inside{false}, overlapped{false};
        std::atomic<int> connects{0};
        std::int32_t result = -1;
    } handler;
    FakeClient client;
    client.OnConnect.Hook(&handler, &Reconnect::Connected);
    client.OnDisconnect.Hook(&handler, &Reconnect::Disconnected);
    ASSERT_EQ(client.Connect(zorCommon::kReceiverThreadMode, kTimeout), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(PumpUntil([&] { return client.log.Count() == 1; }));

    client.jobs.Add([&] { client.PostDisconnect(ZOR_ERR_CONNECTION_CLOSED); });
    // Three entries: the first connect, the disconnect and the reconnect.
    ASSERT_TRUE(PumpUntil([&] { return client.log.Count() == 3; }));
    EXPECT_EQ(handler.result, ZOR_ERR_SUCCESS);
    EXPECT_FALSE(handler.overlapped);
    EXPECT_THAT(client.log.Events(),
                ElementsAre("Connect 0x0", "Disconnect " + Hex(ZOR_ERR_CONNECTION_CLOSED), "Connect 0x0"));
    // Waits for the delivery thread, which may still be leaving the last raise.
    EXPECT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    client.OnConnect.UnhookAll(&handler);
    client.OnDisconnect.UnhookAll(&handler);
}

TEST_F(ClientConnection, DataOperationsNeedAConnectedLink) {
    std::uint32_t value = 99;
    const std::uint8_t byte = 1;
    EXPECT_EQ(client.Write(&byte, 1, value), ZOR_ERR_CONNECTION_NOT_ACTIVE);
    // A refused data call still zeroes its output value.
    EXPECT_EQ(value, 0u);
    value = 99;
    EXPECT_EQ(client.GetSendBufferSize(value), ZOR_ERR_CONNECTION_NOT_ACTIVE);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(client.SetReceiveBufferSize(10), ZOR_ERR_CONNECTION_NOT_ACTIVE);
    // The fake's write counter shows nothing reached the driver.
    EXPECT_EQ(client.writes, 0);

    ConnectAndWait();
    EXPECT_EQ(client.Write(&byte, 1, value), ZOR_ERR_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(client.GetSendBufferSize(value), ZOR_ERR_SUCCESS);
    // 512 is the send buffer size the fake reports.
    EXPECT_EQ(value, 512u);
}

TEST_F(ClientConnection, ReadBufferTakesTheDriversSizeOr1024AndIsCleared) {
    ConnectAndWait();
    std::vector<std::uint8_t> buffer(8, 0xAA);
    EXPECT_EQ(client.AllocateReadBuffer(buffer), ZOR_ERR_SUCCESS);
    // When the fake gives no size of its own, the old 0xAA contents are replaced by 1024 zero
    // bytes.
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(1024, 0));

    client.receiveBufferSize = 16;
    buffer.assign(16, 0xAA);
    // With a driver size of 16 the buffer becomes 16 zeros.
    EXPECT_EQ(client.AllocateReadBuffer(buffer), ZOR_ERR_SUCCESS);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(16, 0));

    client.Disconnect();
    EXPECT_EQ(client.AllocateReadBuffer(buffer), ZOR_ERR_CONNECTION_NOT_ACTIVE);
    // After Disconnect the call fails and leaves the buffer empty.
    EXPECT_TRUE(buffer.empty());
}

TEST_F(ClientConnection, PostDataRefusesEmptyDataWithoutThrowing) {
    ConnectAndWait();
    const std::uint8_t byte = 1;
    // A null pointer or a zero length is refused with a code rather than an exception.
    EXPECT_EQ(client.PostData(nullptr, 1), ZOR_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(client.PostData(&byte, 0), ZOR_ERR_INVALID_ARGUMENT);
}

}  // namespace
