#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/system/system_result_codes.h"
#include "framework/bluetooth/gatt_client.h"
#include "framework/bluetooth/notification_backlog.h"
#include "platform/message_pump.h"
#include "tests/support/wait.h"
#include "tests/system/system_gatt_fixture.h"
#include "tools/bluez-sim/errors.h"

namespace zorBluetooth {
namespace {

TEST_F(SystemGattTest, AttributeErrorsAreTheDevicesErrors) {
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    std::vector<std::uint8_t> value;
    sim_->SetAttError(kR37, 0x14, 0x0E);
    EXPECT_EQ(client_.ReadCharacteristicValue(Characteristic(0x13), GattOpUncached, GattProtNone, value),
              ZOR_ERR_ATT_UNLIKELY_ERROR);
    sim_->SetAttError(kR37, 0x14, 0x02);
    EXPECT_EQ(client_.ReadCharacteristicValue(Characteristic(0x13), GattOpUncached, GattProtNone, value),
              ZOR_ERR_ATT_READ_NOT_PERMITTED);
}

TEST_F(SystemGattTest, WhatTheStackDoesNotShowIsNotAvailable) {
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    zorGattConnectionParams params;
    EXPECT_EQ(client_.GetConnectionParams(params), ZOR_ERR_FEATURE_NOT_AVAILABLE);
    EXPECT_EQ(client_.SetConnectionParamsPreset(0), ZOR_ERR_FEATURE_NOT_AVAILABLE);
    zorGattConnectionPhy phy;
    EXPECT_EQ(client_.GetConnectionPhy(phy), ZOR_ERR_FEATURE_NOT_AVAILABLE);
}

// Where the stack refuses to hand out the socket, notifications come as property changes: every
// value whole, in order, under the declaration handle.
TEST_F(SystemGattTest, NotificationsAsPropertyChangesArriveWholeAndInOrder) {
    ASSERT_NO_FATAL_FAILURE(StreamData(false));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return ValuesOf(0x19).size() >= 20; }));
    const auto values = ValuesOf(0x19);
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(values[i].size(), 62u);
        if (i > 0) {
            EXPECT_EQ(SequenceOf(values[i]), SequenceOf(values[i - 1]) + 1);
        }
    }
    std::uint16_t mtu = 0;
    EXPECT_EQ(client_.GetMaxPduSize(mtu), ZOR_ERR_SUCCESS);
    EXPECT_EQ(mtu, 247);
}

TEST_F(SystemGattTest, ServiceRestartMidStreamLosesTheLinkAndANewConnectWorks) {
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    ASSERT_EQ(
        client_.SubscribeAndConfigure(Characteristic(0x19), GattOpDefault, GattProtNone, kGattSubscribeNotification),
        ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !ValuesOf(0x19).empty(); }));
    sim_->Restart();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return radio_->IsAvailable(); }));
    changes_.clear();
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    ASSERT_EQ(
        client_.SubscribeAndConfigure(Characteristic(0x19), GattOpDefault, GattProtNone, kGattSubscribeNotification),
        ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !ValuesOf(0x19).empty(); }));
}

// A notification without a byte as a property change: an empty value, and the stream goes on.
TEST_F(SystemGattTest, AnEmptyPropertyChangeArrivesAsAnEmptyValueAndTheStreamGoesOn) {
    ASSERT_NO_FATAL_FAILURE(StreamData(false));
    ASSERT_TRUE(sim_->SendEmptyNotification(kR37, 0x19));
    const auto emptyAt = [&] {
        const auto values = ValuesOf(0x19);
        return std::ranges::find_if(values, [](const auto& value) { return value.empty(); }) - values.begin();
    };
    ASSERT_TRUE(testsupport::PumpUntil([&] { return emptyAt() + 20 < std::ssize(ValuesOf(0x19)); }));
    EXPECT_TRUE(disconnects_.empty());
    EXPECT_TRUE(client_.Connected());
}

// The stack closes the acquired socket while the link stays up: the notifications are acquired
// again, or come as property changes where that is refused; failing both, the link is lost.
TEST_F(SystemGattTest, ASocketTheStackClosesIsReplacedOrTheLinkIsLost) {
    struct Case {
        const char* name;
        std::vector<const char*> refused;
        bool streamGoesOn;
    };
    const Case cases[] = {
        {"acquired again", {}, true},
        {"property changes", {"AcquireNotify"}, true},
        {"neither", {"AcquireNotify", "StartNotify"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changes_.clear();
        disconnects_.clear();
        ASSERT_NO_FATAL_FAILURE(StreamData(true));
        for (const char* member : c.refused)
            sim_->FailNext(member, kR37Fff6, bluezsim::errors::NotSupported());
        ASSERT_TRUE(sim_->CloseNotifySocket(kR37, 0x19));
        if (c.streamGoesOn) {
            ASSERT_TRUE(testsupport::PumpUntil([&] { return ValuesSinceRestart() >= 20; }));
            EXPECT_TRUE(disconnects_.empty());
            client_.Disconnect();
        } else {
            ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
            EXPECT_EQ(disconnects_, std::vector<std::int32_t>{ZOR_ERR_CONNECTION_BROKEN});
        }
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !sim_->Connected(kR37); }));
    }
}

// The owner thread stops delivering while the device floods. The reader stops taking notifications
// at the backlog's mark, so what waits for the owner thread stays bounded; once it delivers again,
// the stream goes on, in order. Both ways: the acquired socket is left unread, where everything
// the stack got into it arrives; the property changes are no longer listened to, and those sent
// meanwhile never come.
TEST_F(SystemGattTest, AFloodIsHeldBackWhileTheOwnerThreadFallsBehind) {
    for (const bool acquired : {true, false}) {
        SCOPED_TRACE(acquired ? "acquired socket" : "property changes");
        changes_.clear();
        sim_->SetStream(kR37, 0x19, 5000, 62);
        ASSERT_NO_FATAL_FAILURE(StreamData(acquired));
        const std::uint64_t holds = client_.NotificationHolds().Count;
        const auto heldFor = client_.NotificationHolds().Time;

        // Not a message delivered on this thread meanwhile.
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            const zorNotificationHolds now = client_.NotificationHolds();
            return now.Count > holds && now.Time >= heldFor + std::chrono::seconds(1);
        }));
        const std::size_t before = changes_.size();
        platform::PumpMessages();
        EXPECT_EQ(changes_.size() - before, static_cast<std::size_t>(CzorNotificationBacklog::kHighWater));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return changes_.size() >= before + 1500; }));

        sim_->SetStream(kR37, 0x19, 0, 62);
        if (acquired) {
            ASSERT_TRUE(
                testsupport::PumpUntil([&] { return ValuesOf(0x19).size() == sim_->NotificationsSent(kR37, 0x19); }));
        }
        const auto values = ValuesOf(0x19);
        std::vector<std::uint32_t> sequences;
        sequences.reserve(values.size());
        for (const auto& value : values)
            sequences.push_back(SequenceOf(value));
        EXPECT_TRUE(std::ranges::adjacent_find(sequences, std::ranges::greater_equal{}) == sequences.end());
        EXPECT_TRUE(disconnects_.empty());
        client_.Disconnect();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !sim_->Connected(kR37); }));
        disconnects_.clear();
    }
}

TEST_F(SystemGattTest, AnAbsentDeviceIsNotAvailable) {
    sim_->SetInRange(kR31, false);
    client_.SetAddress(kR31);
    ASSERT_EQ(client_.Connect(radio_), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !connects_.empty(); }));
    EXPECT_EQ(connects_.front(), ZOR_ERR_DEVICE_NOT_FOUND);
}

}  // namespace
}  // namespace zorBluetooth
