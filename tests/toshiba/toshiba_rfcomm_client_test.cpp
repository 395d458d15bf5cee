/*
 * Tests an RFCOMM client connection made by the Toshiba radio against a fake headset that offers
 * its serial port service on channel 3. SetUp opens the manager, creates the connection as the
 * RFCOMM client type and hooks its connect, disconnect and data events into the vectors and string
 * the tests read. ConnectTo sets the channel, starts the connect and pumps until the first connect
 * result arrives. The data travels through a stack port that the fake shows as COM1 and the others
 * in turn, so tests drive the far end with PortWrite, PortRead and PortHangUp on port numbers.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drivers/toshiba/toshiba_rfcomm_client_connection.h"
#include "framework/bluetooth/rfcomm_client_connection.h"
#include "framework/common/message_receiver.h"
#include "framework/common/result_codes.h"
#include "tests/toshiba/toshiba_fixture.h"

namespace zorBluetooth {
namespace {

using ::testing::ElementsAre;

constexpr std::uint8_t kSerialChannel = 3;
constexpr zorCommon::zorGuid kSerialPortService{
    0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// An RFCOMM client of the radio, and a headset whose serial port service is on kSerialChannel.
class ToshibaRfCommClientTest : public ToshibaTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ToshibaTest::SetUp());
        FakeTosBtDevice headset = FakeDevice(kHeadset, "Headset");
        headset.SerialChannel = kSerialChannel;
        fake_.AddDevice(headset);
        ASSERT_NO_FATAL_FAILURE(OpenManager());
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        // CreateConnection hands back the base type; the release and dynamic_cast move it into the
        // typed owner, and ASSERT_NE catches a connection of some other kind.
        ASSERT_EQ(radio_->CreateConnection(ConnRfCommClient, made), ZOR_ERR_SUCCESS);
        client_.reset(dynamic_cast<CzorRfCommClientConnection*>(made.release()));
        ASSERT_NE(client_, nullptr);
        client_->SetAddress(kHeadset);
        client_->OnConnect.Hook(this, &ToshibaRfCommClientTest::Connected);
        client_->OnDisconnect.Hook(this, &ToshibaRfCommClientTest::Disconnected);
        client_->OnData.Hook(this, &ToshibaRfCommClientTest::Data);
    }
    void TearDown() override {
        // Disconnect is called even when the test already disconnected or never connected.
        client_->Disconnect();
        client_.reset();
        ToshibaTest::TearDown();
    }

    // Channel 0 is used with a service set, so that the client searches for the channel. The
    // helper returns Connect's error if the start fails, -1 if pumping gives up, and otherwise the
    // first result that OnConnect reported.
    std::int32_t ConnectTo(std::uint8_t channel) {
        client_->SetChannel(channel);
        const std::int32_t started = client_->Connect(zorCommon::kReceiverWindowMode, 10000);
        if (started != ZOR_ERR_SUCCESS) return started;
        if (!testsupport::PumpUntil([&] { return !connects_.empty(); })) return -1;
        return connects_.front();
    }

    void Connected(zorCommunication::CzorClientConnection*, std::int32_t error) { connects_.push_back(error); }
    void Disconnected(zorCommunication::CzorClientConnection*, std::int32_t reason) { disconnects_.push_back(reason); }
    void Data(zorCommunication::CzorClientDataConnection*, const std::uint8_t* data, std::uint32_t length) {
        received_.append(reinterpret_cast<const char*>(data), length);
    }

    std::unique_ptr<CzorRfCommClientConnection> client_;
    std::vector<std::int32_t> connects_;
    std::vector<std::int32_t> disconnects_;
    std::string received_;
};

TEST_F(ToshibaRfCommClientTest, DataGoesBothWaysThroughTheStacksPort) {
    ASSERT_EQ(ConnectTo(kSerialChannel), ZOR_ERR_SUCCESS);
    // The stack is asked to connect its COM1 port to the headset on channel 3.
    EXPECT_THAT(fake_.Calls("BtConnectCOMM2"), ElementsAre("BtConnectCOMM2 COM1 00025B01A2C3 3"));
    ASSERT_TRUE(fake_.PortWrite(1, "ping"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return received_ == "ping"; }));
    std::uint32_t sent = 0;
    ASSERT_EQ(client_->Write(reinterpret_cast<const std::uint8_t*>("pong"), 4, sent), ZOR_ERR_SUCCESS);
    EXPECT_EQ(sent, 4u);
    // What the client wrote is read back from the device's end of port 1.
    EXPECT_EQ(fake_.PortRead(1, 4), "pong");

    fake_.Reset();
    ASSERT_EQ(client_->Disconnect(), ZOR_ERR_SUCCESS);
    // Disconnect drops the link, destroys the port and turns event notification off, in that
    // order, and raises one disconnect with success.
    EXPECT_THAT(fake_.Calls(), ElementsAre("BtDisconnectCOMM COM1", "BtDestroyCOMM COM1", "BtNotifyEvent 0"));
    EXPECT_THAT(disconnects_, ElementsAre(ZOR_ERR_SUCCESS));
}

TEST_F(ToshibaRfCommClientTest, WithoutAChannelTheServiceSearchFindsIt) {
    client_->SetService(kSerialPortService);
    ASSERT_EQ(ConnectTo(0), ZOR_ERR_SUCCESS);
    // The search supplied channel 3, and its session with the device was closed exactly once.
    EXPECT_THAT(fake_.Calls("BtConnectCOMM2"), ElementsAre("BtConnectCOMM2 COM1 00025B01A2C3 3"));
    EXPECT_EQ(fake_.Calls("BtDisconnectSDP").size(), 1u);
}

TEST_F(ToshibaRfCommClientTest, APortTheStackRefusesIsPassedOver) {
    // With port 1 taken, the client moves on to port 2, where the data then arrives.
    fake_.TakePort(1);
    ASSERT_EQ(ConnectTo(kSerialChannel), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(fake_.PortWrite(2, "two"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return received_ == "two"; }));
}

TEST_F(ToshibaRfCommClientTest, TheDeviceDroppingTheLinkDisconnects) {
    ASSERT_EQ(ConnectTo(kSerialChannel), ZOR_ERR_SUCCESS);
    fake_.PortHangUp(1);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    EXPECT_THAT(disconnects_, ElementsAre(ZOR_ERR_CONNECTION_CLOSED));
}

TEST_F(ToshibaRfCommClientTest, FailuresToConnectLeaveNothingBehind) {
    // The headset offers nothing on channel 7, so the attempt times out, and the port made for it
    // is destroyed once.
    EXPECT_EQ(ConnectTo(7), ZOR_ERR_TIMEOUT);
    EXPECT_EQ(fake_.Calls("BtDestroyCOMM").size(), 1u);

    // A device without the service.
    fake_.AddDevice(FakeDevice(kKeyboard, "Keyboard"));
    // Cleared so that ConnectTo reads this attempt's result from front().
    connects_.clear();
    client_->SetAddress(kKeyboard);
    client_->SetService(kSerialPortService);
    EXPECT_EQ(ConnectTo(0), ZOR_ERR_SERVICE_NOT_FOUND);
    // A connect that never succeeded raises no disconnect.
    EXPECT_TRUE(disconnects_.empty());
}

TEST_F(ToshibaRfCommClientTest, DisconnectingWhileTheStackConnectsEndsTheAttempt) {
    // The fake keeps BtConnectCOMM2 pending, and the test waits until it is issued, so that
    // Disconnect lands in the middle of the attempt.
    fake_.HoldConnects(true);
    client_->SetChannel(kSerialChannel);
    ASSERT_EQ(client_->Connect(zorCommon::kReceiverWindowMode, 60000), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !fake_.Calls("BtConnectCOMM2").empty(); }));
    ASSERT_EQ(client_->Disconnect(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !connects_.empty(); }));
    // The interrupted attempt ends through OnConnect with TERMINATED, and its port is destroyed
    // once.
    EXPECT_THAT(connects_, ElementsAre(ZOR_ERR_CONNECTION_TERMINATED));
    EXPECT_THAT(fake_.Calls("BtDestroyCOMM"), ElementsAre("BtDestroyCOMM COM1"));
}

TEST_F(ToshibaRfCommClientTest, ADeviceThatNeverAnswersTimesOut) {
    fake_.HoldConnects(true);
    client_->SetChannel(kSerialChannel);
    // The held connect never completes, so the 200 timeout ends it with TIMEOUT.
    ASSERT_EQ(client_->Connect(zorCommon::kReceiverWindowMode, 200), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !connects_.empty(); }));
    EXPECT_THAT(connects_, ElementsAre(ZOR_ERR_TIMEOUT));
}

}  // namespace
}  // namespace zorBluetooth
