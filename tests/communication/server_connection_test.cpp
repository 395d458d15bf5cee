/*
 * Tests the server connection's life cycle against FakeServer: accepting links, raising client
 * events, the order of disconnect and close events, and how a client that leaves is parked until
 * the next one leaves. They also cover Close and Disconnect called from inside the client-connect
 * handler, refused accepts and concurrent arrivals in thread mode. Accepts are queued onto the
 * fake's listening loop, and in window mode the test thread pumps messages until the future is
 * ready. Scenarios that could hang run in a death-test child that exits 0 on success.
 */
#include "framework/communication/server_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>

#include "framework/common/message_receiver.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"
#include "tests/communication/connection_fakes.h"
#include "tests/support/deadline.h"
#include "tests/support/pump.h"

namespace {

using fakeconn::FakeServer;
using fakeconn::Hex;
using testing::ElementsAre;
using testsupport::PumpUntil;
using namespace zorCommunication;

class ServerConnection : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(server.Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS); }

    // Returns Accept's result, or -1 if pumping gives up before the future is ready; no test here
    // expects -1.
    std::int32_t AcceptAndWait(std::vector<std::uint8_t> data = {}) {
        std::future<std::int32_t> accepted = server.AcceptFromListener(std::move(data));
        const bool ready =
            PumpUntil([&] { return accepted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return ready ? accepted.get() : -1;
    }

    FakeServer server;
};

TEST_F(ServerConnection, ClosingWithTwoClientsDisconnectsBothThenCloses) {
    struct Case {
        const char* how;
        std::int32_t reason;
    };
    // Closing either by Close with success or by the driver reporting ZOR_ERR_CONNECTION_BROKEN
    // must give the same event order, carrying that reason.
    for (const Case& c : {Case{"Close", ZOR_ERR_SUCCESS}, Case{"driver", ZOR_ERR_CONNECTION_BROKEN}}) {
        SCOPED_TRACE(c.how);
        // A local server hides the fixture's, so each case starts from a fresh listening server.
        FakeServer server;
        ASSERT_EQ(server.Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
        for (int i = 0; i < 2; ++i) {
            std::future<std::int32_t> accepted = server.AcceptFromListener({});
            ASSERT_TRUE(
                PumpUntil([&] { return accepted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
            ASSERT_EQ(accepted.get(), ZOR_ERR_SUCCESS);
        }
        ASSERT_EQ(server.ClientCount(), 2u);

        if (c.reason == ZOR_ERR_SUCCESS) {
            EXPECT_EQ(server.Close(), ZOR_ERR_SUCCESS);
        } else {
            // The disconnect is posted from the listening thread, as a real driver would post it.
            server.jobs.Add([&] { server.PostDisconnect(c.reason); });
            ASSERT_TRUE(PumpUntil([&] { return server.State() == ServerClosed; }));
        }

        const std::string reason = Hex(c.reason);
        // Clients are disconnected newest first, client1 then client0, and Closed comes last.
        EXPECT_THAT(server.log.Events(), ElementsAre("ClientConnect client0 0x0", "ClientConnect client1 0x0",
                                                     "ClientDisconnect client1 " + reason,
                                                     "ClientDisconnect client0 " + reason, "Closed " + reason));
        EXPECT_EQ(server.ClientCount(), 0u);
        EXPECT_EQ(server.clients.disconnectProcs, 2);
        EXPECT_EQ(server.closeDrivers, 1);
        // The last client to go stays parked until the server goes.
        EXPECT_EQ(server.clients.destroyed, 1);
    }
}

TEST_F(ServerConnection, ClientDataIsRaisedByTheServer) {
    ASSERT_EQ(AcceptAndWait(), ZOR_ERR_SUCCESS);
    server.made[0]->jobs.Add([&] {
        const std::uint8_t bytes[] = {0x10, 0x20};
        server.made[0]->PostData(bytes, sizeof bytes);
    });

    // Two events: the ClientConnect from the accept, then the data.
    ASSERT_TRUE(PumpUntil([&] { return server.log.Count() == 2; }));
    EXPECT_EQ(server.log.Events()[1], "ClientData client0 10 20");
}

TEST_F(ServerConnection, ClientThatGoesIsParkedUntilTheNextOneGoes) {
    ASSERT_EQ(AcceptAndWait(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(AcceptAndWait(), ZOR_ERR_SUCCESS);

    // client0 ends itself from its own driver thread; it leaves the list but is not destroyed.
    server.made[0]->jobs.Add([&] { server.made[0]->PostDisconnect(ZOR_ERR_CONNECTION_CLOSED); });
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 1; }));
    EXPECT_EQ(server.log.Events().back(), "ClientDisconnect client0 " + Hex(ZOR_ERR_CONNECTION_CLOSED));
    EXPECT_EQ(server.clients.destroyed, 0);

    // sent starts at 7 to show Write on an inactive link resets it to 0.
    std::uint32_t sent = 7;
    const std::uint8_t byte = 1;
    EXPECT_EQ(server.made[0]->Write(&byte, 1, sent), ZOR_ERR_CONNECTION_NOT_ACTIVE);
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(server.made[0]->Disconnect(ZOR_ERR_SUCCESS), ZOR_ERR_CONNECTION_NOT_ACTIVE);

    // Ending client1 frees the parked client0, so destroyed becomes 1 and client1 is now the
    // parked one.
    EXPECT_EQ(server.made[1]->Disconnect(ZOR_ERR_SUCCESS), ZOR_ERR_SUCCESS);
    EXPECT_EQ(server.clients.destroyed, 1);
    EXPECT_EQ(server.ClientCount(), 0u);
}

TEST_F(ServerConnection, ClientDisconnectedByTheConnectHandlerIsParkedNotListed) {
    struct DisconnectOnConnect {
        void Connected(CzorServerConnection*, CzorServerClientConnection* client, std::int32_t) {
            result = client->Disconnect(ZOR_ERR_CONNECTION_CLOSED);
        }
        std::int32_t result = -1;
    } handler;
    // The handler disconnects the client from inside its own connect event.
    server.OnClientConnect.Hook(&handler, &DisconnectOnConnect::Connected);

    ASSERT_EQ(AcceptAndWait(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(handler.result, ZOR_ERR_SUCCESS);
    // Listed as well as parked, it would never leave the list and the close below would not end.
    ASSERT_EQ(server.ClientCount(), 0u);
    EXPECT_EQ(server.clients.disconnectProcs, 1);
    EXPECT_EQ(server.clients.destroyed, 0);

    EXPECT_EQ(server.Close(), ZOR_ERR_SUCCESS);
    // The handler hooked last runs first.
    EXPECT_THAT(server.log.Events(), ElementsAre("ClientDisconnect client0 " + Hex(ZOR_ERR_CONNECTION_CLOSED),
                                                 "ClientConnect client0 0x0", "Closed 0x0"));
    // Unhooked because the handler is a local that must not be called after the test.
    server.OnClientConnect.UnhookAll(&handler);
}

// The started event of an accepted link fails with the accept event's number.
static_assert(ZOR_ERR_CONNECTION_EVENT3 == 0x30007 && ZOR_ERR_CONNECTION_EVENT3 == ZOR_ERR_ACCEPT_EVENT);

TEST_F(ServerConnection, ClosedFromItsClientConnectHandlerEndsThatClientAndListsNone) {
    // The threadsafe style re-runs the test binary for the child instead of forking the current
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Close is called from the connect handler: the accept sees ZOR_ERR_CONNECTION_BROKEN, and the
    // fake's own log shows ClientDisconnect and Closed before ClientConnect because the test
    // handler runs first.
    const auto scenario = [&] {
        struct CloseOnConnect {
            void Connected(CzorServerConnection* server, CzorServerClientConnection*, std::int32_t) {
                result = server->Close();
            }
            std::int32_t result = -1;
        } handler;
        server.OnClientConnect.Hook(&handler, &CloseOnConnect::Connected);

        const std::int32_t accepted = AcceptAndWait();
        const bool ok = accepted == ZOR_ERR_CONNECTION_BROKEN && handler.result == ZOR_ERR_SUCCESS &&
                        server.State() == ServerClosed && server.ClientCount() == 0 &&
                        server.clients.disconnectProcs == 1 && server.closeDrivers == 1 &&
                        server.log.Events() == std::vector<std::string>{"ClientDisconnect client0 0x0", "Closed 0x0",
                                                                        "ClientConnect client0 0x0"};
        server.OnClientConnect.UnhookAll(&handler);
        // The child reports by exit code, since expectations inside it do not fail the parent.
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

TEST_F(ServerConnection, ConnectHandlerThatEndsTwoClientsLeavesNoneListed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto scenario = [&] {
        if (AcceptAndWait() != ZOR_ERR_SUCCESS) std::exit(2);
        struct EndBoth {
            // The first client's event is skipped; on the second, both the new client and the
            // first are ended within one connect event.
            void Connected(CzorServerConnection*, CzorServerClientConnection* client, std::int32_t) {
                if (client == first) return;
                client->Disconnect(ZOR_ERR_CONNECTION_CLOSED);
                first->Disconnect(ZOR_ERR_CONNECTION_CLOSED);
            }
            CzorServerClientConnection* first;
        } handler{server.made[0]};
        server.OnClientConnect.Hook(&handler, &EndBoth::Connected);

        const bool accepted = AcceptAndWait() == ZOR_ERR_SUCCESS;
        const bool none = server.ClientCount() == 0;
        const bool closed = server.Close() == ZOR_ERR_SUCCESS;
        server.OnClientConnect.UnhookAll(&handler);
        std::exit(accepted && none && closed && server.clients.disconnectProcs == 2 ? 0 : 1);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

TEST(ThreadModeServer, ClientsThatGoByThemselvesWhileOthersArriveAllEndByClose) {
    // In thread mode events arrive on a receiver thread, so futures are waited on directly instead
    // of pumping.
    constexpr int kClients = 24;
    FakeServer server;
    ASSERT_EQ(server.Listen(zorCommon::kReceiverThreadMode), ZOR_ERR_SUCCESS);
    std::vector<std::future<std::int32_t>> accepted;
    accepted.reserve(kClients);
    // Every other client reports its link closed at once, while the next ones are accepted.
    for (int i = 0; i < kClients; ++i)
        accepted.push_back(server.AcceptFromListener({0, static_cast<std::uint8_t>(i % 2)}));
    for (std::future<std::int32_t>& result : accepted) {
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(result.get(), ZOR_ERR_SUCCESS);
    }

    EXPECT_EQ(server.Close(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(server.ClientCount(), 0u);
    // Each of the 24 clients runs DisconnectProc once, whether it ended itself or was ended by
    // Close.
    EXPECT_EQ(server.clients.disconnectProcs, kClients);
    const std::vector<std::string> events = server.log.Events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.starts_with("ClientDisconnect"); }),
              kClients);
    EXPECT_EQ(events.back(), "Closed 0x0");
}

TEST_F(ServerConnection, RefusedAcceptsReportWhyAndLeaveNoClient) {
    struct Case {
        const char* why;
        std::vector<std::uint8_t> data;
        bool refuse;
        bool throws;
        std::int32_t result;
    };
    // The refused case makes no client; {5} makes AcceptProc fail with 0x30005; the third throws
    // from Initialize.
    const Case cases[] = {
        {"no client made", {}, true, false, ZOR_ERR_ACCEPT_NO_CLIENT},
        {"accept procedure failed", {5}, false, false, 0x30005},
        {"initialisation threw", {}, false, true, ZOR_ERR_ACCEPT_EXCEPTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        server.refuseClients = c.refuse;
        server.initializeThrows = c.throws;
        EXPECT_EQ(AcceptAndWait(c.data), c.result);
        EXPECT_EQ(server.ClientCount(), 0u);
    }
    // Only the two cases that created a client free one, so destroyed is 2; failed accepts log no
    // events.
    EXPECT_EQ(server.clients.destroyed, 2);
    EXPECT_EQ(server.log.Count(), 0u);
}

TEST_F(ServerConnection, AcceptWaitingWhileTheServerClosesIsBroken) {
    std::future<std::int32_t> accepted = server.AcceptFromListener({});
    // The accept is posted once this thread has a message pending; it is not handled.
    pollfd wake{platform::MessageWakeFd(), POLLIN, 0};
    // Blocks up to 10 s until a message is pending for this thread, which shows the listening
    // thread has posted the accept.
    ASSERT_EQ(poll(&wake, 1, 10000), 1);

    // Closing while that accept is pending ends it with ZOR_ERR_CONNECTION_BROKEN and raises no
    // client events.
    EXPECT_EQ(server.Close(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(accepted.wait_for(testsupport::kDeadline), std::future_status::ready);
    EXPECT_EQ(accepted.get(), ZOR_ERR_CONNECTION_BROKEN);
    EXPECT_THAT(server.log.Events(), ElementsAre("Closed 0x0"));
}

TEST_F(ServerConnection, ListenAndCloseCheckTheState) {
    // A second Listen is refused while active, a second Close while closed, and the server can
    // listen again after Close.
    EXPECT_EQ(server.Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_CONNECTION_ACTIVE);
    EXPECT_EQ(server.Close(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(server.Close(), ZOR_ERR_CONNECTION_NOT_ACTIVE);
    EXPECT_EQ(server.Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
}

}  // namespace
