/*
 * Tests the RFCOMM client connection against a simulated classic device through the
 * RfCommClientTest fixture. ConnectTo opens the link, received_ collects what the device sends
 * back, and connects_ and disconnects_ record the result codes the client's events report. The
 * cases cover data flow, argument checks, buffer sizes, finding the channel by SDP, refusal,
 * timeout, cancelling a connect, and the two ways a peer can end a link.
 */
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/system/socket_result_codes.h"
#include "tests/system/classic_fixture.h"

namespace zorBluetooth {
namespace {

// Builds the byte vector that Write takes and that received_ is compared against.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST_F(RfCommClientTest, DataGoesBothWaysOnTheChannelGiven) {
    ASSERT_EQ(ConnectTo(bluezsim::ClassicDevice::kSerialPortChannel), ZOR_ERR_SUCCESS);
    std::uint32_t sent = 0;
    ASSERT_EQ(client_->Write(Bytes("hello").data(), 5, sent), ZOR_ERR_SUCCESS);
    EXPECT_EQ(sent, 5u);
    ASSERT_TRUE(ReceivedAtLeast(5));
    EXPECT_EQ(received_, Bytes("hello"));

    // A null buffer or a zero length is rejected as an invalid argument.
    EXPECT_EQ(client_->Write(nullptr, 5, sent), ZOR_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(client_->Write(Bytes("x").data(), 0, sent), ZOR_ERR_INVALID_ARGUMENT);
    std::uint32_t size = 0;
    ASSERT_EQ(client_->SetReceiveBufferSize(16384), ZOR_ERR_SUCCESS);
    ASSERT_EQ(client_->GetReceiveBufferSize(size), ZOR_ERR_SUCCESS);
    // The size read back may be larger than the size asked for, so only a lower bound is checked.
    EXPECT_GE(size, 16384u);
    ASSERT_EQ(client_->GetSendBufferSize(size), ZOR_ERR_SUCCESS);
    EXPECT_GT(size, 0u);
}

TEST_F(RfCommClientTest, MoreThanTheSocketsHoldIsSentAsTheEchoIsRead) {
    ASSERT_EQ(ConnectTo(bluezsim::ClassicDevice::kDataChannel), ZOR_ERR_SUCCESS);
    // 4 MiB is more than the sockets hold, so Write cannot finish until the echoed data is being
    // read.
    std::vector<std::uint8_t> data(4 << 20);
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<std::uint8_t>(k * 7 + k / 251);
    std::uint32_t sent = 0;
    // The owner thread pumps the echo while a sender of its own waits for room.
    std::int32_t result = -1;
    std::thread sender([&] { result = client_->Write(data.data(), static_cast<std::uint32_t>(data.size()), sent); });
    ASSERT_TRUE(ReceivedAtLeast(data.size()));
    // result and sent are read only after join, once the sender thread has written them.
    sender.join();
    EXPECT_EQ(result, ZOR_ERR_SUCCESS);
    EXPECT_EQ(sent, data.size());
    EXPECT_EQ(received_, data);
}

TEST_F(RfCommClientTest, WithoutAChannelTheServiceIsFoundBySdp) {
    client_->SetService(DataServiceClass());
    // Channel 0 means none was given, so the service set just before is looked up by SDP;
    // Channel() still reports 0 afterwards.
    ASSERT_EQ(ConnectTo(0), ZOR_ERR_SUCCESS);
    EXPECT_EQ(client_->Channel(), 0);
    EXPECT_TRUE(DeviceAccepted());
    std::uint32_t sent = 0;
    ASSERT_EQ(client_->Write(Bytes("found").data(), 5, sent), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(ReceivedAtLeast(5));
}

TEST_F(RfCommClientTest, AServiceTheDeviceDoesNotOfferIsNotFound) {
    client_->SetService(ShortUuid(0x1124));
    EXPECT_EQ(ConnectTo(0), ZOR_ERR_SERVICE_NOT_FOUND);
}

TEST_F(RfCommClientTest, AChannelNobodyListensOnIsRefused) {
    // A refused connect raises no disconnect event.
    EXPECT_EQ(ConnectTo(7), ZOR_ERR_CONNECTION_REFUSED);
    EXPECT_TRUE(disconnects_.empty());
}

TEST_F(RfCommClientTest, ADeviceThatDoesNotAnswerTimesOutAfterTheLimit) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ConnectTo(bluezsim::ClassicDevice::kSilentChannel, 300), ZOR_ERR_TIMEOUT);
    // The limit is 300 ms, and the failure comes no earlier than that.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(RfCommClientTest, DisconnectWhileConnectingEndsTheAttempt) {
    client_->SetChannel(bluezsim::ClassicDevice::kSilentChannel);
    // Connect returns success at once while the attempt is still pending. Disconnect ends the
    // attempt, and the outcome arrives as a connect result of CONNECTION_TERMINATED, not as a
    // disconnect.
    ASSERT_EQ(client_->Connect(zorCommon::kReceiverWindowMode, 60000), ZOR_ERR_SUCCESS);
    ASSERT_EQ(client_->Disconnect(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(connects_, std::vector<std::int32_t>{ZOR_ERR_CONNECTION_TERMINATED});
    EXPECT_TRUE(disconnects_.empty());
}

TEST_F(RfCommClientTest, APeerThatHangsUpClosesTheLinkInOrder) {
    ASSERT_EQ(ConnectTo(bluezsim::ClassicDevice::kSerialPortChannel), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(DeviceAccepted());
    device_->HangUp();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    // An orderly hang-up gives CONNECTION_CLOSED, and any later write fails with
    // CONNECTION_NOT_ACTIVE.
    EXPECT_EQ(disconnects_, std::vector<std::int32_t>{ZOR_ERR_CONNECTION_CLOSED});
    std::uint32_t sent = 0;
    EXPECT_EQ(client_->Write(Bytes("late").data(), 4, sent), ZOR_ERR_CONNECTION_NOT_ACTIVE);
}

TEST_F(RfCommClientTest, APeerThatCutsTheLinkBreaksIt) {
    ASSERT_EQ(ConnectTo(bluezsim::ClassicDevice::kSerialPortChannel), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(DeviceAccepted());
    // With the device held, the six bytes are still unread when the link is cut. That ending is
    // reported as CONNECTION_BROKEN, unlike the CONNECTION_CLOSED of a hang-up.
    device_->Hold();
    std::uint32_t sent = 0;
    ASSERT_EQ(client_->Write(Bytes("unread").data(), 6, sent), ZOR_ERR_SUCCESS);
    device_->Cut();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    EXPECT_EQ(disconnects_, std::vector<std::int32_t>{ZOR_ERR_CONNECTION_BROKEN});
}

}  // namespace
}  // namespace zorBluetooth
