#include "framework/bluetooth/gatt_messages.h"
#include "gatt_client_fixture.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using namespace gatttest;
using testing::ElementsAre;

// Notifications arrive under whichever handle the driver names a value by and always reach the
// application under the characteristic's declaration handle; one without a byte as an empty value.
class GattNotification : public GattClientTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        prepare = [](fake::FakeGattConnection& connection) { connection.notifiesByDeclaration = GetParam(); };
        GattClientTest::SetUp();
        ConnectAndWait();
        ASSERT_EQ(client.Subscribe(notify, 0), ZOR_ERR_SUCCESS);
    }

    // The handle the driver names the characteristic's value by.
    std::uint16_t StackHandle(const zorGattCharacteristic& characteristic) const {
        return GetParam() ? characteristic.Handle : characteristic.ValueHandle;
    }
};

INSTANTIATE_TEST_SUITE_P(Drivers, GattNotification, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "ByDeclarationHandle" : "ByValueHandle";
});

TEST_P(GattNotification, SubscribedValuesAreRaisedUnderTheDeclarationHandle) {
    Connection().PostNotification(StackHandle(notifyToo), {0xAA});  // not subscribed
    Connection().PostNotification(StackHandle(notify), {});
    Connection().PostNotification(StackHandle(notify), {0x01, 0x02});
    Connection().PostNotification(StackHandle(notify), {0x03});
    ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Count() == 4; }));
    ASSERT_TRUE(testsupport::PumpPending());

    EXPECT_THAT(log.Events(), ElementsAre("Connect 0x0", "Changed 0013", "Changed 0013 01 02", "Changed 0013 03"));
}

TEST_P(GattNotification, OnlyTheRadiosOwnStackIsHeard) {
    const std::uint8_t byte = 0x07;
    Connection().Post(
        CzorBluetoothLeCharacteristicChangedMessage::Create(ApiKind() + 10, StackHandle(notify), &byte, 1));
    Connection().PostNotification(StackHandle(notify), {0x08});
    ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Count() == 2; }));

    EXPECT_EQ(log.Events()[1], "Changed 0013 08");
}

TEST_P(GattNotification, NothingArrivesOnceUnsubscribed) {
    ASSERT_EQ(client.Unsubscribe(notify), ZOR_ERR_SUCCESS);
    Connection().PostNotification(StackHandle(notify), {0x01});
    ASSERT_TRUE(testsupport::PumpPending());

    EXPECT_THAT(log.Events(), ElementsAre("Connect 0x0"));
}

// A notification the connection's receiver refuses (here: a link whose receiver is closed) is lost:
// counted as such, and the reader is not told to hold for it.
using GattNotificationLoss = GattClientTest;

TEST_F(GattNotificationLoss, ARefusedPostIsCountedLost) {
    ConnectAndWait();
    fake::FakeGattConnection& connection = Connection();
    ASSERT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    const std::uint8_t byte = 0x01;
    EXPECT_FALSE(connection.Notify(notify.ValueHandle, &byte, 1));
    EXPECT_FALSE(connection.Notify(notify.ValueHandle, nullptr, 0));

    EXPECT_EQ(connection.NotificationHolds().Lost, 2u);
    EXPECT_EQ(connection.NotificationHolds().Count, 0u);
}

}  // namespace
