/*
 * Runs RFCOMM clients, servers and serial ports through the radio against the fake SDK, whose
 * serial ports appear in a temporary folder the test makes. BlueSoleilPortTest names that folder
 * in an environment variable before the base setup runs, adds the headset and opens the manager;
 * its teardown undoes these steps in reverse. Data a connection sends is read from the port's
 * remote end with RemoteReceived. Data written at that end comes back through the connection's
 * events while the test pumps them.
 */
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "framework/bluetooth/rfcomm_client_connection.h"
#include "framework/bluetooth/rfcomm_server_client_connection.h"
#include "framework/bluetooth/rfcomm_server_connection.h"
#include "tests/bluesoleil/bluesoleil_fixture.h"

namespace zorBluetooth {
namespace {

// Serial Port, 0x1101 on the Bluetooth base UUID; every client here connects to it unless a test
// sets another service.
const zorCommon::zorGuid kSerialPort{0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// Gives a string's bytes without a terminator, so Bytes("ping") holds 4 bytes, matching the
// lengths passed to Write.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The stand-in SDK's serial ports appear in a folder of the test's own.
class BlueSoleilPortTest : public BlueSoleilManagerTest {
protected:
    void SetUp() override {
        // mkdtemp rewrites the six X characters in place, so the array must be writable; folder_
        // then keeps the name it made.
        char folder[] = "/tmp/vondrel-bluesoleil-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        setenv("VONDREL_BLUESOLEIL_PORT_DIR", folder_.c_str(), 1);
        // The variable is set before the base setup runs, so everything that setup does already
        // sees the test's folder.
        ASSERT_NO_FATAL_FAILURE(BlueSoleilManagerTest::SetUp());
        headset_ = sdk_.fake_bssdk_add_device(kHeadset, BTSDK_DEVTYPE_CLASSIC, 1, 1, "headset");
        ASSERT_NO_FATAL_FAILURE(Open());
    }
    void TearDown() override {
        // The base teardown runs first, so the manager and its ports are gone before the fake SDK
        // is reset and the folder removed. rmdir removes only an empty folder, and its result is
        // not checked.
        BlueSoleilManagerTest::TearDown();
        sdk_.fake_bssdk_reset();
        unsetenv("VONDREL_BLUESOLEIL_PORT_DIR");
        rmdir(folder_.c_str());
    }

    // What the remote device received, once at least `count` bytes came.
    std::string RemoteReceived(std::uint8_t port, std::size_t count) {
        // At most 200 reads, stopping once count bytes have come or a read returns a negative
        // value. The result can be shorter than count, and the caller's comparison then shows it.
        std::string received;
        std::uint8_t buffer[256];
        for (int tries = 0; tries < 200 && received.size() < count; ++tries) {
            const int n = sdk_.fake_bssdk_port_read(port, buffer, sizeof buffer, 100);
            if (n < 0) break;
            // n is at least 0 here, so the cast cannot wrap.
            received.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        }
        return received;
    }

    std::string folder_;
    std::uint32_t headset_ = 0;
};

// Each test gets a client made by the radio for the headset's serial port service, with its
// connect, disconnect and data events hooked to record what happens.
class BlueSoleilRfCommClientTest : public BlueSoleilPortTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BlueSoleilPortTest::SetUp());
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnRfCommClient, made), ZOR_ERR_SUCCESS);
        // CreateConnection hands back the base type; dynamic_cast gives nullptr if another kind
        // was made, which the next assertion catches. Releasing into client_ leaves a single
        // owner.
        client_.reset(dynamic_cast<CzorRfCommClientConnection*>(made.release()));
        ASSERT_NE(client_, nullptr);
        client_->SetAddress(kHeadset);
        client_->SetService(kSerialPort);
        client_->OnConnect.Hook(this, &BlueSoleilRfCommClientTest::Connected);
        client_->OnDisconnect.Hook(this, &BlueSoleilRfCommClientTest::Disconnected);
        client_->OnData.Hook(this, &BlueSoleilRfCommClientTest::Data);
    }
    void TearDown() override {
        // The client is disconnected and destroyed before the base teardown closes the manager and
        // resets the fake SDK.
        client_->Disconnect();
        client_.reset();
        BlueSoleilPortTest::TearDown();
    }

    // Channel 0 makes the client find the channel among the device's services; any other value is
    // used as given. Returns Connect's error if the start fails, -1 if no outcome arrives while
    // pumping, and otherwise the first recorded outcome.
    std::int32_t ConnectTo(std::uint8_t channel) {
        client_->SetChannel(channel);
        const std::int32_t started = client_->Connect(zorCommon::kReceiverWindowMode, 10000);
        if (started != ZOR_ERR_SUCCESS) return started;
        if (!testsupport::PumpUntil([&] { return !connects_.empty(); })) return -1;
        return connects_.front();
    }

    // connects_ and disconnects_ keep every result, so callers read front() or back() and clear
    // them between cases.
    void Connected(zorCommunication::CzorClientConnection*, std::int32_t error) { connects_.push_back(error); }
    void Disconnected(zorCommunication::CzorClientConnection*, std::int32_t reason) { disconnects_.push_back(reason); }
    // A reply can arrive in several pieces, so each one is appended.
    void Data(zorCommunication::CzorClientDataConnection*, const std::uint8_t* data, std::uint32_t length) {
        received_.append(reinterpret_cast<const char*>(data), length);
    }

    std::unique_ptr<CzorRfCommClientConnection> client_;
    std::vector<std::int32_t> connects_;
    std::vector<std::int32_t> disconnects_;
    std::string received_;
};

// The channel is found among the device's services; the data goes both ways through the port
// the SDK handed the link to; the SDK's end of the link ends the connection.
TEST_F(BlueSoleilRfCommClientTest, CarriesDataBothWaysUntilTheSdkEndsTheLink) {
    // Channel 0 is resolved to 3 from the serial port service, as the logged connect call shows.
    // Port 5 is the port the SDK gave this link.
    ASSERT_EQ(ConnectTo(0), ZOR_ERR_SUCCESS);
    EXPECT_NE(sdk_.Calls().find("Btsdk_GetAvailableExtSPPCOMPort Btsdk_ConnectAppExtSPPService(108,ch3)"),
              std::string::npos);
    const std::uint8_t port = 5;

    std::uint32_t sent = 0;
    ASSERT_EQ(client_->Write(Bytes("ping").data(), 4, sent), ZOR_ERR_SUCCESS);
    EXPECT_EQ(sent, 4u);
    EXPECT_EQ(RemoteReceived(port, 4), "ping");
    ASSERT_EQ(sdk_.fake_bssdk_port_write(port, Bytes("pong").data(), 4), 4);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return received_.size() >= 4; }));
    EXPECT_EQ(received_, "pong");

    // The test ends the link with a closed-connection event for handle 0x300 + 5. The client
    // reports ZOR_ERR_CONNECTION_CLOSED, and Btsdk_Disconnect appears in the log.
    ASSERT_EQ(sdk_.fake_bssdk_fire_event(BTSDK_EVENT_CONNECTION, 0x300 + port, BTSDK_CONNECTION_CLOSED, 0), 1);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    EXPECT_EQ(disconnects_.front(), ZOR_ERR_CONNECTION_CLOSED);
    EXPECT_NE(sdk_.Calls().find("Btsdk_Disconnect"), std::string::npos);
}

TEST_F(BlueSoleilRfCommClientTest, AGivenChannelIsUsedAsItIs) {
    ASSERT_EQ(ConnectTo(9), ZOR_ERR_SUCCESS);
    // A nonzero channel skips the service search and goes straight to the connect call on channel
    // 9.
    EXPECT_EQ(sdk_.Calls().find("Btsdk_SearchAppExtSPPService"), std::string::npos);
    EXPECT_NE(sdk_.Calls().find("Btsdk_ConnectAppExtSPPService(108,ch9)"), std::string::npos);
    ASSERT_EQ(client_->Disconnect(), ZOR_ERR_SUCCESS);
    EXPECT_NE(sdk_.Calls().find("Btsdk_Disconnect"), std::string::npos);
}

TEST_F(BlueSoleilRfCommClientTest, FailuresBeforeTheLink) {
    client_->SetService(zorCommon::zorGuid{0x1234, 0, 0x1000, {}});
    EXPECT_EQ(ConnectTo(0), ZOR_ERR_SERVICE_NOT_FOUND);

    // connects_ is cleared between cases because ConnectTo returns the first recorded outcome.
    connects_.clear();
    sdk_.fake_bssdk_force_result("Btsdk_GetAvailableExtSPPCOMPort", 0);
    EXPECT_EQ(ConnectTo(3), ZOR_ERR_BLUESOLEIL_NO_SERIAL_PORT);

    connects_.clear();
    // An unlisted address that the SDK will not add has no handle, so the client never reaches the
    // connect call.
    client_->SetAddress(0x00A0B0C0D0E9);
    sdk_.fake_bssdk_force_result("Btsdk_AddRemoteDevice", 0);
    EXPECT_EQ(ConnectTo(3), ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE);
    EXPECT_EQ(sdk_.Calls().find("Btsdk_ConnectAppExtSPPService"), std::string::npos);
}

// A port that cannot be opened gives the SDK's link back.
TEST_F(BlueSoleilRfCommClientTest, APortThatWillNotOpenDropsTheLink) {
    // The fake SDK hands out a port that cannot be opened. The client must disconnect the link
    // that its connect call already made.
    sdk_.fake_bssdk_dangling_ports(1);
    EXPECT_EQ(ConnectTo(3), ZOR_ERR_BLUESOLEIL_SERIAL_PORT_OPEN);
    const std::string calls = sdk_.Calls();
    EXPECT_LT(calls.find("Btsdk_ConnectAppExtSPPService"), calls.find("Btsdk_Disconnect"));
    EXPECT_NE(calls.find("Btsdk_Disconnect"), std::string::npos);
}

// Each test gets a server made by the radio, with a service name that shows in the SDK's start
// call and with its client connect, disconnect and data events hooked.
class BlueSoleilRfCommServerTest : public BlueSoleilPortTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BlueSoleilPortTest::SetUp());
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnRfCommServer, made), ZOR_ERR_SUCCESS);
        server_.reset(dynamic_cast<CzorRfCommServerConnection*>(made.release()));
        ASSERT_NE(server_, nullptr);
        server_->SetServiceName("Vondrel chat");
        server_->OnClientConnect.Hook(this, &BlueSoleilRfCommServerTest::ClientConnected);
        server_->OnClientDisconnect.Hook(this, &BlueSoleilRfCommServerTest::ClientDisconnected);
        server_->OnClientData.Hook(this, &BlueSoleilRfCommServerTest::ClientData);
    }
    void TearDown() override {
        // The server is destroyed before the base teardown closes the manager and resets the fake
        // SDK.
        server_.reset();
        BlueSoleilPortTest::TearDown();
    }

    void ClientConnected(zorCommunication::CzorServerConnection*, zorCommunication::CzorServerClientConnection* client,
                         std::int32_t error) {
        EXPECT_EQ(error, ZOR_ERR_SUCCESS);
        // The client is kept as its data type so that the test can write back through it; a failed
        // cast would store nullptr.
        connected_.push_back(dynamic_cast<zorCommunication::CzorServerClientDataConnection*>(client));
    }
    void ClientDisconnected(zorCommunication::CzorServerConnection*, zorCommunication::CzorServerClientConnection*,
                            std::int32_t reason) {
        disconnects_.push_back(reason);
    }
    void ClientData(zorCommunication::CzorServerDataConnection*, zorCommunication::CzorServerClientDataConnection*,
                    const std::uint8_t* data, std::uint32_t length) {
        received_.append(reinterpret_cast<const char*>(data), length);
    }

    std::unique_ptr<CzorRfCommServerConnection> server_;
    std::vector<zorCommunication::CzorServerClientDataConnection*> connected_;
    std::vector<std::int32_t> disconnects_;
    std::string received_;
};

// A link comes in through the connection callback, carries data both ways and ends the same way;
// the next one is accepted again; closing withdraws the service.
TEST_F(BlueSoleilRfCommServerTest, AcceptsLinksThroughTheConnectionCallback) {
    ASSERT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    EXPECT_NE(sdk_.Calls().find("BT_StartSPPExService(Vondrel chat)"), std::string::npos);
    const std::uint8_t port = 5;
    // The test's events name incoming links on port 5 by the handle 0x400 + 5.
    const std::uint32_t handle = 0x400 + port;

    // Two links in turn show that the server takes a new link after the first has closed. Each
    // pass waits for counts equal to the link number, because the vectors keep earlier entries.
    for (int link = 1; link <= 2; ++link) {
        SCOPED_TRACE(link);
        received_.clear();
        ASSERT_EQ(sdk_.fake_bssdk_fire_event(BTSDK_EVENT_CONNECTION, handle, BTSDK_CONNECTION_OPENED, 0), 1);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return connected_.size() == static_cast<std::size_t>(link); }));
        ASSERT_EQ(sdk_.fake_bssdk_port_write(port, Bytes("hello").data(), 5), 5);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return received_.size() >= 5; }));
        EXPECT_EQ(received_, "hello");
        std::uint32_t sent = 0;
        ASSERT_EQ(connected_.back()->Write(Bytes("back").data(), 4, sent), ZOR_ERR_SUCCESS);
        EXPECT_EQ(RemoteReceived(port, 4), "back");

        ASSERT_EQ(sdk_.fake_bssdk_fire_event(BTSDK_EVENT_CONNECTION, handle, BTSDK_CONNECTION_CLOSED, 0), 1);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return disconnects_.size() == static_cast<std::size_t>(link); }));
        EXPECT_EQ(disconnects_.back(), ZOR_ERR_CONNECTION_CLOSED);
    }

    // Closing withdraws the service with BT_StopSPPExService.
    ASSERT_EQ(server_->Close(), ZOR_ERR_SUCCESS);
    EXPECT_NE(sdk_.Calls().find("BT_StopSPPExService"), std::string::npos);
}

TEST_F(BlueSoleilRfCommServerTest, ARefusedServiceIsMapped) {
    // SDK result 1071 from starting the service comes back from Listen as ZOR_ERR_ACCESS_DENIED.
    sdk_.fake_bssdk_force_result("BT_StartSPPExService", 1071);
    EXPECT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_ACCESS_DENIED);
}

}  // namespace
}  // namespace zorBluetooth

namespace zorBluetooth {
namespace {

class BlueSoleilSerialPortTest : public BlueSoleilPortTest {};

// A serial port is the SDK's link under a free port number; one still there when the radio
// closes is given back then.
TEST_F(BlueSoleilSerialPortTest, PortsAreLinksTheRadioGivesBack) {
    // Creating a port links the headset's serial port service under port number 5 here; destroying
    // the port disconnects that link.
    std::uint16_t port = 0;
    ASSERT_EQ(radio_->CreateSerialPort(kHeadset, kSerialPort, port), ZOR_ERR_SUCCESS);
    EXPECT_EQ(port, 5);
    sdk_.fake_bssdk_clear_calls();
    ASSERT_EQ(radio_->DestroySerialPort(port), ZOR_ERR_SUCCESS);
    EXPECT_NE(sdk_.Calls().find("Btsdk_Disconnect"), std::string::npos);

    // A port still open when the manager closes is disconnected by Close.
    ASSERT_EQ(radio_->CreateSerialPort(kHeadset, kSerialPort, port), ZOR_ERR_SUCCESS);
    sdk_.fake_bssdk_clear_calls();
    manager_.Close();
    EXPECT_NE(sdk_.Calls().find("Btsdk_Disconnect"), std::string::npos);

    // The manager was closed above, so Open runs again. With no free port, CreateSerialPort then
    // returns ZOR_ERR_BLUESOLEIL_NO_SERIAL_PORT.
    sdk_.fake_bssdk_force_result("Btsdk_GetAvailableExtSPPCOMPort", 0);
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(radio_->CreateSerialPort(kHeadset, kSerialPort, port), ZOR_ERR_BLUESOLEIL_NO_SERIAL_PORT);
}

}  // namespace
}  // namespace zorBluetooth
