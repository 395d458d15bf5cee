#include <thread>

#include "drivers/bled112/bgapi_encoding.h"
#include "drivers/bled112/bgapi_identifiers.h"
#include "framework/bluetooth/notification_backlog.h"
#include "platform/message_pump.h"
#include "tests/bled112/gatt_connection_fixture.h"
#include "tests/support/deadline.h"
#include "tests/support/pump.h"
#include "tests/support/wait.h"

namespace zorBluetooth {
namespace {

using GattConnectionNotificationsTest = SimulatedGattTest;
namespace r37 = simdevices::r37;

TEST_F(GattConnectionNotificationsTest, OnlySubscribedValuesReachTheClientUnderTheirDeclarationHandle) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    const zorGattCharacteristic data = Characteristic(Service(0xFFF0), r37::kData);

    // The device is told to notify, but the connection has no subscription for the value.
    ASSERT_EQ(client_.WriteClientConfiguration(data, true, GattOpDefault, GattProtNone, kGattSubscribeNotification),
              ZOR_ERR_SUCCESS);
    ASSERT_TRUE(
        dongle_.WaitUntil([&] { return dongle_.NotificationsSent(kR37, r37::kData) >= 20; }, testsupport::kDeadline));
    // A read behind them on the same link comes back after them, and its answer is delivered after them.
    std::vector<std::uint8_t> battery;
    ASSERT_EQ(client_.ReadCharacteristicValue(Characteristic(Service(0xFFF0), r37::kBattery), GattOpUncached,
                                              GattProtNone, battery),
              ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpPending());
    EXPECT_EQ(ChangesOf(r37::kData), 0u);

    ASSERT_EQ(client_.Subscribe(data, kGattSubscribeNotification), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return ChangesOf(r37::kData) >= 20; }));
    for (const Change& change : changes_) {
        EXPECT_EQ(change.handle, r37::kData);
        EXPECT_EQ(change.value.size(), 20u);
    }
}

TEST_F(GattConnectionNotificationsTest, EveryIndicationIsConfirmed) {
    bled112sim::DeviceConfig device = bled112sim::MakeR37(kR37);
    const bled112sim::TestService extra = bled112sim::AddTestService(device);
    dongle_.AddDevice(std::move(device));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    std::vector<zorGattService> services;
    ASSERT_EQ(client_.ReadServices(GattOpDefault, services), ZOR_ERR_SUCCESS);
    const zorGattCharacteristic indicating = Characteristic(services.back(), extra.indicate);
    ASSERT_TRUE(indicating.IsIndicatable);

    ASSERT_EQ(client_.SubscribeAndConfigure(indicating, GattOpDefault, GattProtNone, kGattSubscribeIndication),
              ZOR_ERR_SUCCESS);
    // The peripheral sends its next indication only once the last one was confirmed.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return ChangesOf(extra.indicate) >= 5; }));
    EXPECT_GE(CommandsSent(kBgapiAttClientIndicateConfirm), 4u);
    // Other commands still get their answers while the confirmations go out.
    std::vector<std::uint8_t> value;
    EXPECT_EQ(client_.ReadCharacteristicValue(indicating, GattOpUncached, GattProtNone, value), ZOR_ERR_SUCCESS);
    EXPECT_EQ(value.size(), 8u);
}

TEST_F(GattConnectionNotificationsTest, UnpluggingDuringAProcedureEndsItAtOnceAndThenTheLink) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    // The peripheral would take a minute to answer.
    dongle_.SetAttDelay(std::chrono::seconds(60));
    std::thread unplug([&] {
        if (SimulatorReceived(kBgapiAttClientReadByGroupType)) dongle_.Unplug();
    });
    std::vector<zorGattService> services;
    const std::int32_t result = client_.ReadServices(GattOpUncached, services);
    unplug.join();
    EXPECT_NE(result, ZOR_ERR_SUCCESS);
    EXPECT_TRUE(services.empty());

    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    EXPECT_EQ(disconnects_.front(), ZOR_ERR_RADIO_REMOVED);
    EXPECT_FALSE(radio_->IsAvailable());
}

// The owner thread stops delivering while the device floods the line. The reader stops taking
// the line at the backlog's mark, finishing only the read under way, so what waits for the owner
// thread stays bounded; once it delivers again, everything the dongle sent arrives, in order.
TEST_F(GattConnectionNotificationsTest, AFloodIsHeldBackWhileTheOwnerThreadFallsBehind) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    dongle_.ConfigureStream(kR37, {.characteristic = r37::kData, .rate_hz = 2000, .size = 20});
    ASSERT_EQ(client_.SubscribeAndConfigure(Characteristic(Service(0xFFF0), r37::kData), GattOpDefault, GattProtNone,
                                            kGattSubscribeNotification),
              ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return ChangesOf(r37::kData) >= 20; }));

    // Not a message delivered on this thread meanwhile.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return client_.NotificationHolds().Time >= std::chrono::seconds(1); }));
    const std::size_t before = changes_.size();
    platform::PumpMessages();
    const std::size_t backlog = changes_.size() - before;
    // One read of the line holds at most this many 20-byte notifications.
    constexpr std::size_t kOneRead = 2 * kBgapiMaxPacket / (kBgapiHeaderSize + 5 + 20);
    EXPECT_GE(backlog, static_cast<std::size_t>(CzorNotificationBacklog::kHighWater));
    EXPECT_LE(backlog, CzorNotificationBacklog::kHighWater + kOneRead);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return changes_.size() >= before + backlog + 500; }));

    // Held back again, the reader still reads on for an answer the owner thread itself waits for.
    // The hold may already be in place (a slow build refills faster than this thread delivers):
    // while one is, and only then, the time held grows.
    const std::chrono::milliseconds held = client_.NotificationHolds().Time;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return client_.NotificationHolds().Time > held + std::chrono::milliseconds(100); }));
    std::vector<std::uint8_t> battery;
    EXPECT_EQ(client_.ReadCharacteristicValue(Characteristic(Service(0xFFF0), r37::kBattery), GattOpUncached,
                                              GattProtNone, battery),
              ZOR_ERR_SUCCESS);
    EXPECT_EQ(battery.size(), 1u);

    // What the dongle could not send meanwhile it left out; everything it sent arrives, in order.
    dongle_.ConfigureStream(kR37, {.characteristic = r37::kData, .rate_hz = 0, .size = 20});
    ASSERT_TRUE(
        testsupport::PumpUntil([&] { return ChangesOf(r37::kData) == dongle_.NotificationsSent(kR37, r37::kData); }));
    std::vector<std::uint32_t> sequences;
    sequences.reserve(changes_.size());
    for (const Change& change : changes_) {
        ASSERT_EQ(change.value.size(), 20u);
        sequences.push_back(change.value[0] | change.value[1] << 8 | change.value[2] << 16 |
                            static_cast<std::uint32_t>(change.value[3]) << 24);
    }
    EXPECT_TRUE(std::ranges::adjacent_find(sequences, std::ranges::greater_equal{}) == sequences.end());
}

}  // namespace
}  // namespace zorBluetooth
