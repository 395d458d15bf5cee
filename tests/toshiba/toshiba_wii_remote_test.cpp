/*
 * Tests the Wii Remote connection of the Toshiba radio against a fake controller flagged as a Wii
 * Remote. SetUp opens the manager, creates the connection as the Wii Remote type and hooks its
 * connect, disconnect and button events into vectors. Connect starts the link and pumps until the
 * first connect result arrives. The tests then press a button or remove the controller through the
 * fake and check the decoded buttons, the disconnect reasons and the order of the library calls.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/bluetooth/wii_remote_client_connection.h"
#include "framework/common/message_receiver.h"
#include "framework/common/result_codes.h"
#include "tests/toshiba/toshiba_fixture.h"

namespace zorBluetooth {
namespace {

using ::testing::ElementsAre;

// The fake controller's address.
constexpr std::uint64_t kWii = 0x001F32A0B1C2;
// Byte 2 of a report, bit 3.
constexpr std::uint16_t kButtonA = 0x0008;

// A Wii Remote connection of the radio to a controller in reach.
class ToshibaWiiRemoteTest : public ToshibaTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ToshibaTest::SetUp());
        FakeTosBtDevice wii = FakeDevice(kWii, "Nintendo RVL-CNT-01");
        wii.WiiRemote = 1;
        fake_.AddDevice(wii);
        ASSERT_NO_FATAL_FAILURE(OpenManager());
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnWiiRemote, made), ZOR_ERR_SUCCESS);
        remote_.reset(dynamic_cast<CzorWiiRemoteClientConnection*>(made.release()));
        ASSERT_NE(remote_, nullptr);
        remote_->SetAddress(kWii);
        remote_->OnConnect.Hook(this, &ToshibaWiiRemoteTest::Connected);
        remote_->OnDisconnect.Hook(this, &ToshibaWiiRemoteTest::Disconnected);
        remote_->OnButtonsChanged.Hook(this, &ToshibaWiiRemoteTest::Buttons);
    }
    void TearDown() override {
        remote_->Disconnect();
        remote_.reset();
        ToshibaTest::TearDown();
    }

    // Returns Connect's own error if the start fails, -1 if pumping gives up, and otherwise the
    // first result that OnConnect reported.
    std::int32_t Connect() {
        const std::int32_t started = remote_->Connect(zorCommon::kReceiverWindowMode, 10000);
        if (started != ZOR_ERR_SUCCESS) return started;
        if (!testsupport::PumpUntil([&] { return !connects_.empty(); })) return -1;
        return connects_.front();
    }

    void Connected(zorCommunication::CzorClientConnection*, std::int32_t error) { connects_.push_back(error); }
    void Disconnected(zorCommunication::CzorClientConnection*, std::int32_t reason) { disconnects_.push_back(reason); }
    void Buttons(CzorWiiRemoteClientConnection*, const zorWiiButtons& buttons) { buttons_.push_back(buttons); }

    std::unique_ptr<CzorWiiRemoteClientConnection> remote_;
    std::vector<std::int32_t> connects_;
    std::vector<std::int32_t> disconnects_;
    std::vector<zorWiiButtons> buttons_;
};

TEST_F(ToshibaWiiRemoteTest, ReportsReachTheDecoderAndTheLinkIsLetGo) {
    ASSERT_EQ(Connect(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(remote_->Active());
    // The trailing space in the prefix limits the list to calls named exactly BtConnect: one to
    // the controller on 11, then one on 13.
    EXPECT_THAT(fake_.Calls("BtConnect "), ElementsAre("BtConnect 001F32A0B1C2 11", "BtConnect 001F32A0B1C2 13"));
    EXPECT_THAT(fake_.Calls(), ::testing::Contains("BtNotify"));
    fake_.WiiPress(kWii, kButtonA);
    // Pumps until a decoded report shows A pressed, and not merely until the first report arrives.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !buttons_.empty() && buttons_.back().A; }));

    fake_.Reset();
    ASSERT_EQ(remote_->Disconnect(), ZOR_ERR_SUCCESS);
    // Disconnect cancels the notification first, then drops both links opened by connecting.
    EXPECT_THAT(fake_.Calls(), ElementsAre("BtCancelNotify", "BtDisconnect", "BtDisconnect"));
    EXPECT_THAT(disconnects_, ElementsAre(ZOR_ERR_SUCCESS));
}

TEST_F(ToshibaWiiRemoteTest, TheControllerGoingEndsTheLink) {
    ASSERT_EQ(Connect(), ZOR_ERR_SUCCESS);
    fake_.WiiGone(kWii);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    EXPECT_THAT(disconnects_, ElementsAre(ZOR_ERR_CONNECTION_CLOSED));
}

TEST_F(ToshibaWiiRemoteTest, ARefusedConnectOpensNothing) {
    // The refused connect comes back as TIMEOUT, and it leaves the remote inactive, with no link
    // to drop and no disconnect event.
    fake_.Fail("BtConnect", -1038);
    EXPECT_EQ(Connect(), ZOR_ERR_TIMEOUT);
    EXPECT_FALSE(remote_->Active());
    EXPECT_TRUE(fake_.Calls("BtDisconnect").empty());
    EXPECT_TRUE(disconnects_.empty());
}

}  // namespace
}  // namespace zorBluetooth
