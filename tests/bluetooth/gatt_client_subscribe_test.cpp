/*
 * Tests the client's subscription rules on a live link. It covers which kind of subscription a
 * characteristic's properties allow and the limit of one subscription per characteristic. It also
 * covers writing and clearing the configuration descriptor, rolling back when that write fails,
 * and skipping the write in legacy mode. Results are checked against return codes and the flag
 * strings the fake connection records for each driver call, such as "Subscribe 0013 n1 i0".
 */
#include "gatt_client_fixture.h"

namespace {

using namespace zorBluetooth;
using namespace gatttest;
using testing::ElementsAre;
using testing::IsEmpty;

class GattClientSubscribe : public GattClientTest {
protected:
    void SetUp() override {
        GattClientTest::SetUp();
        ConnectAndWait();
    }
};

TEST_F(GattClientSubscribe, KindIsCheckedAgainstWhatTheCharacteristicOffers) {
    struct Case {
        std::uint8_t properties;
        std::int32_t kind;
        std::int32_t result;
        const char* asked;  // the flags the driver sees
    };
    // Kind 0 asks for notifications and 1 for indications, each refused when not offered. Kind 2
    // takes whichever one is offered and is refused when both are. A characteristic offering
    // neither is refused as unsupported.
    const Case cases[] = {
        {kNotify, 0, ZOR_ERR_SUCCESS, "n1 i0"},
        {kNotify, 1, ZOR_ERR_GATT_SUBSCRIBE_KIND, nullptr},
        {kNotify, 2, ZOR_ERR_SUCCESS, "n1 i0"},
        {kIndicate, 0, ZOR_ERR_GATT_SUBSCRIBE_KIND, nullptr},
        {kIndicate, 1, ZOR_ERR_SUCCESS, "n0 i1"},
        {kIndicate, 2, ZOR_ERR_SUCCESS, "n0 i1"},
        {kNotify | kIndicate, 0, ZOR_ERR_SUCCESS, "n1 i0"},
        {kNotify | kIndicate, 1, ZOR_ERR_SUCCESS, "n0 i1"},
        {kNotify | kIndicate, 2, ZOR_ERR_GATT_SUBSCRIBE_KIND, nullptr},
        {kWrite, 0, ZOR_ERR_GATT_REQUEST_NOT_SUPPORTED, nullptr},
    };
    // Each case gets its own handle (0x0100, 0x0200, …) and each success is unsubscribed, so no
    // case meets a subscription left by another.
    std::uint16_t handle = 0x0100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "properties " << int(c.properties) << " kind " << c.kind);
        const zorGattCharacteristic characteristic = Characteristic(handle, c.properties);
        EXPECT_EQ(client.Subscribe(characteristic, c.kind), c.result);
        const auto calls = Connection().CallsOf("Subscribe");
        if (c.asked != nullptr) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), "Subscribe " + HandleText(handle) + " " + c.asked);
            EXPECT_EQ(client.Unsubscribe(characteristic), ZOR_ERR_SUCCESS);
        }
        handle = static_cast<std::uint16_t>(handle + 0x100);
    }
    // Six cases succeed, and only they reach the driver.
    EXPECT_EQ(Connection().CallsOf("Subscribe").size(), 6u);
}

TEST_F(GattClientSubscribe, OneSubscriptionPerCharacteristic) {
    EXPECT_EQ(client.Subscribe(notify, 0), ZOR_ERR_SUCCESS);
    EXPECT_EQ(client.Subscribe(notify, 0), ZOR_ERR_GATT_ALREADY_SUBSCRIBED);
    // The repeat is refused before the driver, so only one Subscribe is recorded; the same holds
    // for the repeated Unsubscribe.
    EXPECT_THAT(Connection().CallsOf("Subscribe"), ElementsAre("Subscribe 0013 n1 i0"));

    EXPECT_EQ(client.Unsubscribe(notify), ZOR_ERR_SUCCESS);
    EXPECT_EQ(client.Unsubscribe(notify), ZOR_ERR_GATT_NOT_SUBSCRIBED);
    EXPECT_THAT(Connection().CallsOf("Unsubscribe"), ElementsAre("Unsubscribe 0013 t0014"));
}

TEST_F(GattClientSubscribe, ConfigurationDescriptorIsWrittenOnceAndCleared) {
    // The first call looks up descriptors once and writes the 0x2902 descriptor at 0x0016. The
    // repeat is refused before any lookup or write.
    EXPECT_EQ(client.WriteClientConfiguration(notify, true, GattOpCached, GattProtEncryption, 2), ZOR_ERR_SUCCESS);
    EXPECT_EQ(client.WriteClientConfiguration(notify, true, GattOpCached, GattProtEncryption, 2),
              ZOR_ERR_GATT_ALREADY_SUBSCRIBED);
    EXPECT_THAT(Connection().CallsOf("ReadDescriptors"), ElementsAre("ReadDescriptors 0013 f2"));
    EXPECT_THAT(Connection().CallsOf("WriteDescriptor"), ElementsAre("WriteDescriptor 0016 n1 i0 p2"));

    // Clearing writes n0 i0 to the same descriptor; a second clear is refused without a write.
    EXPECT_EQ(client.WriteClientConfiguration(notify, false, GattOpDefault, GattProtNone, 2), ZOR_ERR_SUCCESS);
    EXPECT_EQ(client.WriteClientConfiguration(notify, false, GattOpDefault, GattProtNone, 2),
              ZOR_ERR_GATT_NOT_SUBSCRIBED);
    EXPECT_THAT(Connection().CallsOf("WriteDescriptor"),
                ElementsAre("WriteDescriptor 0016 n1 i0 p2", "WriteDescriptor 0016 n0 i0 p2"));
}

TEST_F(GattClientSubscribe, ConfigurationNeedsTheDescriptor) {
    // 0x0030 has no descriptors in the fake connection, so no configuration descriptor is found.
    const zorGattCharacteristic bare = Characteristic(0x0030, kNotify);
    EXPECT_EQ(client.WriteClientConfiguration(bare, true, GattOpDefault, GattProtNone, 0),
              ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND);

    // A failed lookup returns its own code, and no descriptor write is tried.
    Connection().SetResult("ReadDescriptors", ZOR_ERR_ATT_INVALID_HANDLE);
    EXPECT_EQ(client.WriteClientConfiguration(notify, true, GattOpDefault, GattProtNone, 0),
              ZOR_ERR_ATT_INVALID_HANDLE);
    EXPECT_THAT(Connection().CallsOf("WriteDescriptor"), IsEmpty());
}

TEST_F(GattClientSubscribe, SubscribeAndConfigureUndoesTheSubscriptionWhenTheWriteFails) {
    EXPECT_EQ(client.SubscribeAndConfigure(notify, GattOpDefault, GattProtNone, 0), ZOR_ERR_SUCCESS);
    EXPECT_THAT(Connection().CallsOf("WriteDescriptor"), ElementsAre("WriteDescriptor 0016 n1 i0 p0"));

    // The failed descriptor write for notifyToo is followed by an Unsubscribe of it. A plain
    // Subscribe afterwards therefore succeeds instead of reporting already subscribed.
    Connection().SetResult("WriteDescriptor", ZOR_ERR_GATT_WRITE_NOT_PERMITTED);
    EXPECT_EQ(client.SubscribeAndConfigure(notifyToo, GattOpDefault, GattProtNone, 0),
              ZOR_ERR_GATT_WRITE_NOT_PERMITTED);
    EXPECT_THAT(Connection().CallsOf("Unsubscribe"), ElementsAre("Unsubscribe 0019 t001A"));
    EXPECT_EQ(client.Subscribe(notifyToo, 0), ZOR_ERR_SUCCESS);
}

TEST_F(GattClientSubscribe, LegacyModeSubscribesWithoutWritingTheDescriptor) {
    // The mode is switched while disconnected, and the test reconnects before subscribing.
    ASSERT_EQ(client.Disconnect(), ZOR_ERR_SUCCESS);
    client.SetLegacyMode(true);
    ConnectAndWait();

    EXPECT_EQ(client.SubscribeAndConfigure(notify, GattOpDefault, GattProtNone, 0), ZOR_ERR_SUCCESS);
    EXPECT_THAT(Connection().CallsOf("Subscribe"), ElementsAre("Subscribe 0013 n1 i0"));
    EXPECT_THAT(Connection().CallsOf("WriteDescriptor"), IsEmpty());
}

}  // namespace
