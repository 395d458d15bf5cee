/*
 * Tests how a connected GATT client handles the link itself: ending it with Disconnect, losing it
 * through a device or radio message, and refusing work while it is down. Each test starts
 * connected. It posts stack messages on the fake connection and pumps until the log reaches an
 * expected count. It then checks both the client's events and the driver calls the connection
 * recorded. Messages naming another device or another stack kind are posted first, to show they
 * raise nothing.
 */
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/gatt_messages.h"
#include "gatt_client_fixture.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using namespace gatttest;
using testing::ElementsAre;
using testing::IsEmpty;

// Every test here starts with one live connection, and the log already holds "Connect 0x0".
class GattClientLink : public GattClientTest {
protected:
    void SetUp() override {
        GattClientTest::SetUp();
        ConnectAndWait();
    }

    // Subscribed and configured: notify, and notifyToo with encryption.
    void SubscribeBoth() {
        ASSERT_EQ(client.SubscribeAndConfigure(notify, GattOpDefault, GattProtNone, 0), ZOR_ERR_SUCCESS);
        // The encrypted subscription's descriptor writes record p2 where the other records p0.
        ASSERT_EQ(client.SubscribeAndConfigure(notifyToo, GattOpDefault, GattProtEncryption, 0), ZOR_ERR_SUCCESS);
    }
};

TEST_F(GattClientLink, DisconnectDropsSubscriptionsAndClearsEveryDescriptorWritten) {
    SubscribeBoth();
    fake::FakeGattConnection& connection = Connection();

    EXPECT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);

    EXPECT_THAT(log.Events(), ElementsAre("Connect 0x0", "Disconnect 0x0"));
    // Unsubscribe names each value handle (t0014, t001A). The descriptor writes are
    // SubscribeBoth's two enabling writes followed by two clearing writes to 0x0016 and 0x001C, in
    // subscription order, each keeping its own protection.
    EXPECT_THAT(connection.CallsOf("Unsubscribe"), ElementsAre("Unsubscribe 0013 t0014", "Unsubscribe 0019 t001A"));
    EXPECT_THAT(connection.CallsOf("WriteDescriptor"),
                ElementsAre("WriteDescriptor 0016 n1 i0 p0", "WriteDescriptor 001C n1 i0 p2",
                            "WriteDescriptor 0016 n0 i0 p0", "WriteDescriptor 001C n0 i0 p2"));
}

TEST_F(GattClientLink, LostLinkDropsSubscriptionsWithoutWritingToTheDevice) {
    SubscribeBoth();
    fake::FakeGattConnection& connection = Connection();

    // Another device's loss is not this link's.
    connection.Post(new CzorBluetoothLeDeviceDisconnectedMessage(ApiKind(), kDevice + 1));
    connection.Post(new CzorBluetoothLeDeviceDisconnectedMessage(ApiKind(), kDevice));
    // Waiting for exactly two events, Connect and one Disconnect, also shows the kDevice + 1
    // message raised nothing.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Count() == 2; }));

    EXPECT_EQ(log.Events()[1], "Disconnect " + Hex(ZOR_ERR_REMOTE_TERMINATED));
    EXPECT_THAT(connection.CallsOf("Unsubscribe"), testing::SizeIs(2));
    // Both Unsubscribe calls are made, but the two writes are only SubscribeBoth's enabling ones:
    // unlike Disconnect, a lost link writes no clearing values.
    EXPECT_THAT(connection.CallsOf("WriteDescriptor"), testing::SizeIs(2));
    EXPECT_FALSE(client.Connected());
}

TEST_F(GattClientLink, LinkLostWhileConnectingFailsTheAttempt) {
    ASSERT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    // The log now holds Connect and Disconnect. connectWaitsForTerminate keeps the new attempt
    // pending, so the third event is that attempt's outcome.
    prepare = [](fake::FakeGattConnection& c) { c.connectWaitsForTerminate = true; };
    ASSERT_EQ(client.Connect(radio), ZOR_ERR_SUCCESS);

    Connection().Post(new CzorBluetoothLeDeviceDisconnectedMessage(ApiKind(), 0));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Count() == 3; }));

    EXPECT_EQ(log.Events()[2], "Connect " + Hex(ZOR_ERR_CONNECTION_FAILED));
}

TEST_F(GattClientLink, RadioUnavailableEndsTheLinkWithItsReason) {
    // This message names another stack kind. Waiting for two events shows only the second message
    // ended the link.
    Connection().Post(new CzorBluetoothRadioUnavailableMessage(ApiKind() + 1, ZOR_ERR_RADIO_REMOVED));
    Connection().Post(new CzorBluetoothRadioUnavailableMessage(ApiKind(), ZOR_ERR_RADIO_REMOVED));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Count() == 2; }));

    EXPECT_EQ(log.Events()[1], "Disconnect " + Hex(ZOR_ERR_RADIO_REMOVED));
}

TEST_F(GattClientLink, WritesAreCheckedAndTheKindPicksTheProcedure) {
    // both offers either write kind; withResponse offers only the acknowledged write.
    const zorGattCharacteristic both = Characteristic(0x0010, kWrite | kWriteWithoutResponse);
    const zorGattCharacteristic withResponse = Characteristic(0x0020, kWrite);
    const std::uint8_t byte = 0x25;
    struct Case {
        const zorGattCharacteristic* characteristic;
        const std::uint8_t* data;
        std::uint32_t length;
        std::int32_t kind;
        std::int32_t result;
        const char* written;
    };
    // Kind 2 on a characteristic offering both picks without response (w1). A null pointer with
    // length 0 is an empty write. A byte with length 0, or null with length 1, is refused before
    // the driver. Asking for a kind the characteristic lacks, or writing a notify-only one, is
    // refused with its own code.
    const Case cases[] = {
        {&both, &byte, 1, kGattWriteWithResponse, ZOR_ERR_SUCCESS, "WriteCharacteristic 0010 w0 d1 1"},
        {&both, &byte, 1, kGattWriteWithoutResponse, ZOR_ERR_SUCCESS, "WriteCharacteristic 0010 w1 d1 1"},
        {&both, &byte, 1, 2, ZOR_ERR_SUCCESS, "WriteCharacteristic 0010 w1 d1 1"},
        {&both, nullptr, 0, 2, ZOR_ERR_SUCCESS, "WriteCharacteristic 0010 w1 d0 0"},
        {&both, &byte, 0, 2, ZOR_ERR_INVALID_ARGUMENT, nullptr},
        {&both, nullptr, 1, 2, ZOR_ERR_INVALID_ARGUMENT, nullptr},
        {&withResponse, &byte, 1, kGattWriteWithoutResponse, ZOR_ERR_GATT_NO_WRITE_WITHOUT_RESPONSE, nullptr},
        {&notify, &byte, 1, kGattWriteWithResponse, ZOR_ERR_GATT_NOT_WRITABLE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Comparing this count with the one after the call shows whether the case reached the
        // driver; refused cases must leave it unchanged.
        const std::size_t before = Connection().CallsOf("WriteCharacteristic").size();
        EXPECT_EQ(client.WriteCharacteristicValue(*c.characteristic, GattProtNone, c.data, c.length, c.kind), c.result);
        const auto calls = Connection().CallsOf("WriteCharacteristic");
        if (c.written == nullptr) {
            EXPECT_EQ(calls.size(), before);
        } else {
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_EQ(calls.back(), c.written);
        }
    }
}

TEST_F(GattClientLink, UncachedListReadsWaitUntilNothingIsSubscribed) {
    std::vector<zorGattService> services;
    std::vector<zorGattCharacteristic> characteristics;
    const zorGattService service{zorGattUuid::FromShort(0xFFF0), 0x000C};
    // A plain subscription is enough to block uncached list reads.
    ASSERT_EQ(client.Subscribe(notify, 0), ZOR_ERR_SUCCESS);

    EXPECT_EQ(client.ReadServices(GattOpUncached, services), ZOR_ERR_GATT_UNCACHED_WHILE_SUBSCRIBED);
    EXPECT_EQ(client.ReadCharacteristics(service, GattOpUncached, characteristics),
              ZOR_ERR_GATT_UNCACHED_WHILE_SUBSCRIBED);
    // Only the uncached option is refused; a default read still returns the one service.
    EXPECT_EQ(client.ReadServices(GattOpDefault, services), ZOR_ERR_SUCCESS);
    EXPECT_EQ(services.size(), 1u);

    ASSERT_EQ(client.Unsubscribe(notify), ZOR_ERR_SUCCESS);
    EXPECT_EQ(client.ReadServices(GattOpUncached, services), ZOR_ERR_SUCCESS);
    EXPECT_EQ(client.ReadCharacteristics(service, GattOpUncached, characteristics), ZOR_ERR_SUCCESS);
}

TEST_F(GattClientLink, EveryOperationNeedsALiveLink) {
    ASSERT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    // Outputs start non-empty and non-zero, so the test also shows each refused call clears its
    // output.
    std::vector<zorGattService> services(2);
    std::vector<zorGattCharacteristic> characteristics(2);
    std::vector<zorGattDescriptor> descriptors(2);
    std::vector<std::uint8_t> value(2);
    zorGattDescriptorValue descriptorValue;
    descriptorValue.Value = {1};
    zorGattConnectionParams params{1, 2, 3};
    std::uint16_t pdu = 5;
    const zorGattService service{};
    const zorGattDescriptor descriptor{};

    // The calls run in this order as the array is initialised. The last entry is a second
    // Disconnect, which is refused like everything else.
    const std::int32_t results[] = {
        client.ReadServices(GattOpDefault, services),
        client.ReadCharacteristics(service, GattOpDefault, characteristics),
        client.ReadIncludedServices(service, GattOpDefault, services),
        client.ReadDescriptors(notify, GattOpDefault, descriptors),
        client.ReadCharacteristicValue(notify, GattOpDefault, GattProtNone, value),
        client.ReadDescriptorValue(descriptor, GattOpDefault, GattProtNone, descriptorValue),
        client.WriteDescriptorValue(descriptor, GattProtNone, descriptorValue),
        client.Subscribe(notify, 0),
        client.Unsubscribe(notify),
        client.SubscribeAndConfigure(notify, GattOpDefault, GattProtNone, 0),
        client.GetConnectionParams(params),
        client.SetConnectionParamsPreset(0),
        client.GetMaxPduSize(pdu),
        client.Disconnect(),
    };
    for (const std::int32_t result : results) {
        EXPECT_EQ(result, ZOR_ERR_CONNECTION_NOT_ACTIVE);
    }
    EXPECT_TRUE(services.empty() && characteristics.empty() && descriptors.empty() && value.empty());
    EXPECT_TRUE(descriptorValue.Value.empty());
    EXPECT_EQ(params.Interval, 0);
    EXPECT_EQ(pdu, 0);
}

}  // namespace
