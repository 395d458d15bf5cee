/*
 * Tests an RFCOMM server made by the Toshiba radio and serial ports bound through the stack, both
 * against the fake library. The server tests listen under the service name Chat, let the fake
 * connect devices to port 1 and check each client's address, data in both directions, disconnect
 * reasons and the calls that publish and later withdraw the service. The serial port tests search
 * a fake headset's services, bind a stack port to the found channel and give it back, passing over
 * ports the stack refuses. Failing steps are injected with fake_.Fail, and each case checks that
 * whatever was set up before the failure is taken back.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/bluetooth/rfcomm_server_client_connection.h"
#include "framework/bluetooth/rfcomm_server_connection.h"
#include "framework/common/message_receiver.h"
#include "framework/common/result_codes.h"
#include "tests/toshiba/toshiba_fixture.h"

namespace zorBluetooth {
namespace {

using ::testing::ElementsAre;

// An RFCOMM server of the radio with what it raised.
class ToshibaRfCommServerTest : public ToshibaTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ToshibaTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenManager());
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnRfCommServer, made), ZOR_ERR_SUCCESS);
        server_.reset(dynamic_cast<CzorRfCommServerConnection*>(made.release()));
        ASSERT_NE(server_, nullptr);
        server_->SetServiceName("Chat");
        server_->OnClientConnect.Hook(this, &ToshibaRfCommServerTest::ClientConnected);
        server_->OnClientDisconnect.Hook(this, &ToshibaRfCommServerTest::ClientDisconnected);
        server_->OnClientData.Hook(this, &ToshibaRfCommServerTest::ClientData);
    }
    void TearDown() override {
        // The server is destroyed without an explicit Close.
        server_.reset();
        ToshibaTest::TearDown();
    }

    // Only clients that connected successfully are kept. The pointers are not owned here and are
    // never deleted by the test.
    void ClientConnected(zorCommunication::CzorServerConnection*, zorCommunication::CzorServerClientConnection* client,
                         std::int32_t error) {
        if (error != ZOR_ERR_SUCCESS) return;
        clients_.push_back(dynamic_cast<CzorRfCommServerClientConnection*>(client));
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
    std::vector<CzorRfCommServerClientConnection*> clients_;
    std::vector<std::int32_t> disconnects_;
    std::string received_;
};

TEST_F(ToshibaRfCommServerTest, PublishesTheServiceAndTakesBackAllItDidOnClose) {
    ASSERT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    // Listening takes channel 5, publishes a service record for it under the name Chat and waits
    // for calls on COM1.
    EXPECT_EQ(server_->ListenChannel(), 5);
    EXPECT_THAT(fake_.Calls("BtAddServiceRecord"), ElementsAre("BtAddServiceRecord 5 Chat"));
    EXPECT_THAT(fake_.Calls("BtNotifyCOMM"), ElementsAre("BtNotifyCOMM COM1"));
    fake_.Reset();
    ASSERT_EQ(server_->Close(), ZOR_ERR_SUCCESS);
    // Close withdraws the record, destroys the port, turns notification off and frees the channel.
    EXPECT_THAT(fake_.Calls(),
                ElementsAre("BtRemoveServiceRecord", "BtDestroyCOMM COM1", "BtNotifyEvent 0", "BtFreeSCN 5"));
}

TEST_F(ToshibaRfCommServerTest, ClientsComeOneAfterAnotherWithDataBothWays) {
    ASSERT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(fake_.PortConnect(1, kHeadset));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return clients_.size() == 1; }));
    EXPECT_EQ(clients_[0]->Address(), kHeadset);
    ASSERT_TRUE(fake_.PortWrite(1, "hello"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return received_ == "hello"; }));
    // Write belongs to the data interface, so the client is cross-cast to it first.
    auto* data = dynamic_cast<zorCommunication::CzorServerClientDataConnection*>(clients_[0]);
    ASSERT_NE(data, nullptr);
    std::uint32_t sent = 0;
    ASSERT_EQ(data->Write(reinterpret_cast<const std::uint8_t*>("back"), 4, sent), ZOR_ERR_SUCCESS);
    EXPECT_EQ(fake_.PortRead(1, 4), "back");

    // The device drops the link; the port waits for the next one.
    fake_.PortHangUp(1);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return disconnects_.size() == 1; }));
    EXPECT_THAT(disconnects_, ElementsAre(ZOR_ERR_CONNECTION_CLOSED));
    // PortConnect is retried through PumpUntil until the port is waiting again after the hang-up.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return fake_.PortConnect(1, kKeyboard); }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return clients_.size() == 2; }));
    EXPECT_EQ(clients_[1]->Address(), kKeyboard);
    ASSERT_TRUE(fake_.PortWrite(1, "again"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return received_ == "helloagain"; }));
}

TEST_F(ToshibaRfCommServerTest, ClosingEndsTheClientAndTheLink) {
    ASSERT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(fake_.PortConnect(1, kHeadset));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return clients_.size() == 1; }));
    ASSERT_EQ(server_->Close(), ZOR_ERR_SUCCESS);
    // Close reports the client's disconnect before it returns, without any pumping, and drops the
    // link on COM1.
    EXPECT_EQ(disconnects_.size(), 1u);
    EXPECT_THAT(fake_.Calls("BtDisconnectCOMM"), ElementsAre("BtDisconnectCOMM COM1"));
}

TEST_F(ToshibaRfCommServerTest, ARefusedStepUndoesTheOnesBefore) {
    // The failing BtCreateCOMM comes back as its entry in the status table. The service record and
    // channel 5, taken before that step, are given back.
    fake_.Fail("BtCreateCOMM", -1005);
    EXPECT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), 0x5004B);
    EXPECT_EQ(fake_.Calls("BtRemoveServiceRecord").size(), 1u);
    EXPECT_THAT(fake_.Calls("BtFreeSCN"), ElementsAre("BtFreeSCN 5"));
}

// Serial ports of the radio: a port of the stack bound to a device's serial port service.
class ToshibaSerialPortTest : public ToshibaTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ToshibaTest::SetUp());
        FakeTosBtDevice headset = FakeDevice(kHeadset, "Headset");
        // The headset offers the service on channel 4, and the keyboard offers none.
        headset.SerialChannel = 4;
        fake_.AddDevice(headset);
        fake_.AddDevice(FakeDevice(kKeyboard, "Keyboard"));
        ASSERT_NO_FATAL_FAILURE(OpenManager());
    }

    static constexpr zorCommon::zorGuid kSerialPortService{
        0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
};

TEST_F(ToshibaSerialPortTest, ThePortFoundByTheServiceSearchIsBoundAndGivenBack) {
    std::vector<zorBluetoothService> services;
    // Passing nullptr as the second argument, the headset's one service is listed with its channel
    // and name.
    ASSERT_EQ(radio_->EnumRemoteServices(kHeadset, nullptr, services), ZOR_ERR_SUCCESS);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].Uuid, kSerialPortService);
    EXPECT_EQ(services[0].Channel, 4);
    EXPECT_EQ(services[0].Name, "Serial Port");

    // Port 1 is taken, so the bound port is COM2, tied to the headset on channel 4.
    fake_.TakePort(1);
    std::uint16_t port = 0;
    ASSERT_EQ(radio_->CreateSerialPort(kHeadset, kSerialPortService, port), ZOR_ERR_SUCCESS);
    EXPECT_EQ(port, 2);
    EXPECT_THAT(fake_.Calls("BtSetAutoConnectCOMMInfo"), ElementsAre("BtSetAutoConnectCOMMInfo COM2 00025B01A2C3 4 1"));
    ASSERT_EQ(radio_->DestroySerialPort(port), ZOR_ERR_SUCCESS);
    // Giving the port back turns its auto-connect state off before the port is destroyed.
    EXPECT_THAT(fake_.Calls("BtSetAutoConnectCOMMState"), ElementsAre("BtSetAutoConnectCOMMState COM2 0"));
    EXPECT_THAT(fake_.Calls("BtDestroyCOMM"), ElementsAre("BtDestroyCOMM COM2"));
}

TEST_F(ToshibaSerialPortTest, APortTheStackCannotBindIsGivenBackAndTheNextTried) {
    // Every bind fails, so each created port is destroyed and the next one tried until kLastNumber
    // ports have been used. The call then fails with the table's code for -1001 and leaves port at
    // 0.
    fake_.Fail("BtSetAutoConnectCOMMInfo", -1001);
    std::uint16_t port = 0;
    EXPECT_EQ(radio_->CreateSerialPort(kHeadset, kSerialPortService, port), 0x50057);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(fake_.Calls("BtCreateCOMM").size(), fake_.Calls("BtDestroyCOMM").size());
    EXPECT_EQ(fake_.Calls("BtCreateCOMM").size(), CzorToshibaPort::kLastNumber);
}

TEST_F(ToshibaSerialPortTest, ADeviceWithoutTheServiceGetsNoPort) {
    std::uint16_t port = 0;
    // The search finds no service, so no port is ever created.
    EXPECT_EQ(radio_->CreateSerialPort(kKeyboard, kSerialPortService, port), ZOR_ERR_SERVICE_NOT_FOUND);
    EXPECT_TRUE(fake_.Calls("BtCreateCOMM").empty());
    // The search's records all went back to the library (checked as the test ends).
    fake_.Fail("BtConnectSDP", -1036);
    std::vector<zorBluetoothService> services;
    EXPECT_EQ(radio_->EnumRemoteServices(kKeyboard, nullptr, services), 0x50064);
}

}  // namespace
}  // namespace zorBluetooth
