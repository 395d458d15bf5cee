/*
 * Tests the RFCOMM client and server connection bases against a fake radio of the system stack.
 * Client and Server are minimal drivers: their overrides succeed at once and record each
 * disconnect or close reason, so a test sees how often and why the base ended the link.
 * TellUnavailable posts radio-unavailable messages for two stacks to a connection's receiver. The
 * tests then pump until the connection reacts, and pump once more so that any extra reaction would
 * show.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/rfcomm_client_connection.h"
#include "framework/bluetooth/rfcomm_server_connection.h"
#include "framework/common/exceptions.h"
#include "framework/common/result_codes.h"
#include "tests/bluetooth/fake_radio.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using zorCommon::zorGuid;

// A GUID that varies only in its first field; the defaults test expects Based(0) for the client's
// service and Based(0x1101) for the server's.
constexpr zorGuid Based(std::uint32_t data1) {
    return {data1, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}

// Drivers that connect and listen at once and keep the link until told otherwise.
class Client final : public CzorRfCommClientConnection {
public:
    using CzorRfCommClientConnection::CzorRfCommClientConnection;
    // Disconnect runs while Client is still the dynamic type, so the virtual calls it makes reach
    // these overrides; from the base destructor they would not.
    ~Client() override { Disconnect(); }

    std::vector<std::int32_t> disconnects;

protected:
    // Keeps each reason the base ends the link with, in order, so a test can check that the link
    // ended exactly once.
    void DoDisconnect(std::int32_t reason) override { disconnects.push_back(reason); }
    // Ignores the event and returns 0 at once, so a connect succeeds without waiting.
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent&) override { return 0; }
    std::int32_t DisconnectProc() override { return 0; }
    std::int32_t WriteDriver(const std::uint8_t*, std::uint32_t, std::uint32_t&) override { return 0; }
    std::int32_t GetReceiveBufferSizeDriver(std::uint32_t&) override { return 0; }
    std::int32_t SetReceiveBufferSizeDriver(std::uint32_t) override { return 0; }
    std::int32_t GetSendBufferSizeDriver(std::uint32_t&) override { return 0; }
    std::int32_t SetSendBufferSizeDriver(std::uint32_t) override { return 0; }
};

class Server final : public CzorRfCommServerConnection {
public:
    using CzorRfCommServerConnection::CzorRfCommServerConnection;
    ~Server() override { Close(); }

    std::vector<std::int32_t> closes;
    using CzorRfCommServerConnection::DoGetServiceDescription;

protected:
    void DoClosed(std::int32_t reason) override { closes.push_back(reason); }
    // Blocks until the base signals terminate, so the server keeps listening until it is closed.
    void ListenProc(zorSync::CzorManualResetEvent& terminate) override { terminate.WaitForever(); }
    void CloseDriver() override {}
    std::unique_ptr<zorCommunication::CzorServerClientConnection> CreateClient(
        const zorCommunication::CzorClientConnectionAcceptMessage&) override {
        return nullptr;
    }
    std::int32_t ListenDriver() override {
        // Reports the requested channel as the listen channel, or 5 when none was requested; with
        // the default Channel of 0 this gives ListenChannel 5.
        SetListenChannel(Channel() == 0 ? 5 : Channel());
        return 0;
    }
};

class RfCommConnection : public testing::Test {
protected:
    // Posts a radio-unavailable message of each stack to `receiver`, other stack first.
    void TellUnavailable(zorCommon::CzorMessageReceiver& receiver) {
        // The BlueSoleil message goes first and does not match the radio's ApiSystemStack. A
        // connection that reacted to it as well would record two reasons, not one.
        for (const std::int32_t api : {ApiBlueSoleil, ApiSystemStack}) {
            auto* message = new CzorBluetoothRadioUnavailableMessage(api, ZOR_ERR_RADIO_REMOVED);
            receiver.Post(message);
            message->Release();
        }
    }

    CzorBluetoothManager manager;
    fake::FakeRadio radio{&manager, "Microsoft", ApiSystemStack};
};

TEST_F(RfCommConnection, NeedsARadio) {
    const auto constructors = {std::function<void()>([] { Client client(nullptr); }),
                               std::function<void()>([] { Server server(nullptr); })};
    for (const auto& construct : constructors) {
        try {
            construct();
            // Reached only if the constructor returned without throwing.
            ADD_FAILURE() << "no exception";
        } catch (const zorCommon::zorEInvalidArgument& e) {
            EXPECT_STREQ(e.what(), "The Radio parameter can not be NULL.");
        }
    }
}

TEST_F(RfCommConnection, StartsFromTheDefaults) {
    const Client client(&radio);
    EXPECT_EQ(client.Radio(), &radio);
    EXPECT_EQ(client.Address(), 0u);
    EXPECT_FALSE(client.Authentication());
    EXPECT_EQ(client.Channel(), 0);
    EXPECT_FALSE(client.Encryption());
    EXPECT_EQ(client.Service(), Based(0));

    const Server server(&radio);
    EXPECT_TRUE(server.Authentication());
    EXPECT_EQ(server.Channel(), 0);
    EXPECT_EQ(server.ListenChannel(), 0);
    EXPECT_FALSE(server.Encryption());
    EXPECT_EQ(server.Service(), Based(0x1101));
    EXPECT_TRUE(server.ServiceName().empty());
}

TEST_F(RfCommConnection, ClientEndsWhenItsOwnRadioGoes) {
    Client client(&radio);
    // The connected state is awaited by pumping, so the unavailable messages reach a live link.
    ASSERT_EQ(client.Connect(zorCommon::kReceiverWindowMode, 1000), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client.State() == zorCommunication::ClientConnected; }));

    TellUnavailable(client.Receiver());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !client.disconnects.empty(); }));
    // After the first reason arrives, PumpPending lets the other message be handled too, so
    // ElementsAre proves there was exactly one disconnect.
    ASSERT_TRUE(testsupport::PumpPending());

    EXPECT_THAT(client.disconnects, testing::ElementsAre(ZOR_ERR_RADIO_REMOVED));
}

TEST_F(RfCommConnection, ServerClosesWhenItsOwnRadioGoes) {
    Server server(&radio);
    ASSERT_EQ(server.Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    // The 5 comes from ListenDriver, since no channel was set.
    EXPECT_EQ(server.ListenChannel(), 5);

    TellUnavailable(server.Receiver());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !server.closes.empty(); }));
    ASSERT_TRUE(testsupport::PumpPending());

    EXPECT_THAT(server.closes, testing::ElementsAre(ZOR_ERR_RADIO_REMOVED));
    // Besides calling DoClosed once, the base must leave the server in ServerClosed.
    EXPECT_EQ(server.State(), zorCommunication::ServerClosed);
}

TEST_F(RfCommConnection, ServiceDescriptionIsFilledByTheApplication) {
    struct Describer {
        void Describe(CzorRfCommServerConnection*, std::vector<std::uint16_t>& protocols,
                      std::vector<zorSdpProfile>& profiles, std::vector<std::uint8_t>& formats, std::uint32_t& cod) {
            protocols.push_back(0x0008);
            profiles.push_back({0x1101, 0x0102});
            formats.push_back(0xFF);
            // cod starts at 0 in the test, so after the OR it holds exactly this bit.
            cod |= 0x00080000;
        }
    } describer;
    Server server(&radio);
    // DoGetServiceDescription, made public by Server's using-declaration, hands its four out
    // parameters to this handler, which appends one entry to each.
    server.OnGetServiceDescription.Hook(&describer, &Describer::Describe);

    std::vector<std::uint16_t> protocols;
    std::vector<zorSdpProfile> profiles;
    std::vector<std::uint8_t> formats;
    std::uint32_t cod = 0;
    server.DoGetServiceDescription(protocols, profiles, formats, cod);

    EXPECT_THAT(protocols, testing::ElementsAre(0x0008));
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].Version, 0x0102);
    EXPECT_THAT(formats, testing::ElementsAre(0xFF));
    EXPECT_EQ(cod, 0x00080000u);
}

}  // namespace
