/*
 * Tests the BlueSoleil radio's GATT client against the fake SDK. SetUp adds a paired LE sensor and
 * a classic headset, opens the manager and creates a client whose connect, disconnect and change
 * events go into vectors. ConnectTo starts a connection and pumps until OnConnect reports. Level
 * reads services and characteristics to find the battery level. The tests then check reads,
 * notifications, connect failures and link loss through the SDK call log and the fake's injection
 * calls.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "framework/bluetooth/gatt_client_connection.h"
#include "framework/bluetooth/wii_remote_hid_client_connection.h"
#include "tests/bluesoleil/bluesoleil_fixture.h"

namespace zorBluetooth {
namespace {

// A paired sensor with a battery service whose level notifies, and a client of it.
class BlueSoleilGattTest : public BlueSoleilManagerTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BlueSoleilManagerTest::SetUp());
        // The value returned for the sensor is kept, to name it when firing SDK events later.
        sensor_ = sdk_.fake_bssdk_add_device(kSensor, BTSDK_DEVTYPE_LE, 1, 1, "sensor");
        sdk_.fake_bssdk_add_device(kHeadset, BTSDK_DEVTYPE_CLASSIC, 0, 1, "headset");
        ASSERT_NO_FATAL_FAILURE(Open());
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnGattClient, made), ZOR_ERR_SUCCESS);
        // The connection made for ConnGattClient must be a GATT client, which the next assertion
        // checks.
        client_.reset(dynamic_cast<CzorGattClientConnection*>(made.release()));
        ASSERT_NE(client_, nullptr);
        client_->OnConnect.Hook(this, &BlueSoleilGattTest::Connected);
        client_->OnDisconnect.Hook(this, &BlueSoleilGattTest::Disconnected);
        client_->OnCharacteristicChanged.Hook(this, &BlueSoleilGattTest::Changed);
    }
    // The client is disconnected and destroyed before the base TearDown closes the manager.
    void TearDown() override {
        client_->Disconnect();
        client_.reset();
        BlueSoleilManagerTest::TearDown();
    }

    // A refused start returns its error without pumping, and -1 means no OnConnect arrived in
    // time. Otherwise this is the first connect result, so callers clear connects_ before
    // connecting again, as ConnectFailures does.
    std::int32_t ConnectTo(std::uint64_t address, bool deferred = false) {
        const std::int32_t started = client_->ConnectTo(address, deferred, false, zorCommon::kReceiverWindowMode);
        if (started != ZOR_ERR_SUCCESS) return started;
        if (!testsupport::PumpUntil([&] { return !connects_.empty(); })) return -1;
        return connects_.front();
    }

    // The fake's sensor has two services, and the battery level is the first characteristic of the
    // first one. An empty characteristic is returned if either read gives nothing.
    zorGattCharacteristic Level() {
        std::vector<zorGattService> services;
        EXPECT_EQ(client_->ReadServices(GattOpDefault, services), ZOR_ERR_SUCCESS);
        EXPECT_EQ(services.size(), 2u);
        std::vector<zorGattCharacteristic> characteristics;
        if (!services.empty()) {
            EXPECT_EQ(client_->ReadCharacteristics(services[0], GattOpDefault, characteristics), ZOR_ERR_SUCCESS);
        }
        return characteristics.empty() ? zorGattCharacteristic{} : characteristics[0];
    }

    void Connected(zorCommunication::CzorClientConnection*, std::int32_t error) { connects_.push_back(error); }
    void Disconnected(zorCommunication::CzorClientConnection*, std::int32_t reason) { disconnects_.push_back(reason); }
    void Changed(CzorGattClientConnection*, std::uint16_t handle, const std::uint8_t* data, std::uint32_t length) {
        changes_.push_back({handle, std::vector<std::uint8_t>(data, data + length)});
    }

    std::uint32_t sensor_ = 0;
    std::unique_ptr<CzorGattClientConnection> client_;
    std::vector<std::int32_t> connects_;
    std::vector<std::int32_t> disconnects_;
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> changes_;
};

// The first read opens the SDK's link; the attributes come as the SDK reports them.
TEST_F(BlueSoleilGattTest, ReadsTheDeviceThroughTheSdk) {
    ASSERT_EQ(ConnectTo(kSensor), ZOR_ERR_SUCCESS);
    // Connecting reads the services, first with argument 1. ConnectFailures shows this to be the
    // uncached read.
    EXPECT_NE(sdk_.Calls().find("Btsdk_GATTGetServices(1)"), std::string::npos);

    const zorGattCharacteristic level = Level();
    EXPECT_EQ(level.Uuid, zorGattUuid::FromShort(0x2A19));
    // The declaration sits at handle 2 and its value at handle 3. Notifications are reported under
    // the 2.
    EXPECT_EQ(level.Handle, 2);
    EXPECT_EQ(level.ValueHandle, 3);
    EXPECT_TRUE(level.IsReadable);
    EXPECT_TRUE(level.IsNotifiable);
    std::vector<std::uint8_t> value;
    EXPECT_EQ(client_->ReadCharacteristicValue(level, GattOpDefault, GattProtNone, value), ZOR_ERR_SUCCESS);
    EXPECT_EQ(value, std::vector<std::uint8_t>{87});
    // The SDK's ATT error, mapped.
    sdk_.fake_bssdk_force_result("Btsdk_GATTGetCharacteristicValue", 2050);
    EXPECT_EQ(client_->ReadCharacteristicValue(level, GattOpUncached, GattProtNone, value),
              ZOR_ERR_ATT_READ_NOT_PERMITTED);
    EXPECT_TRUE(value.empty());

    std::uint16_t pdu = 0;
    EXPECT_EQ(client_->GetMaxPduSize(pdu), ZOR_ERR_SUCCESS);
    // The client reports 23 as its maximum PDU size and the uncoded 1M PHY in both directions.
    EXPECT_EQ(pdu, 23);
    zorGattConnectionPhy phy;
    EXPECT_EQ(client_->GetConnectionPhy(phy), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(phy.Transmit.IsUncoded1MPhy);
    EXPECT_TRUE(phy.Receive.IsUncoded1MPhy);
}

// A subscription registers for the value's changes, which arrive under the declaration's handle,
// and writes the configuration descriptor; unsubscribing undoes both.
TEST_F(BlueSoleilGattTest, NotificationsReachTheClient) {
    ASSERT_EQ(ConnectTo(kSensor), ZOR_ERR_SUCCESS);
    const zorGattCharacteristic level = Level();
    ASSERT_EQ(client_->Subscribe(level), ZOR_ERR_SUCCESS);
    // Subscribing shows in the SDK call log as an event registration.
    EXPECT_NE(sdk_.Calls().find("Btsdk_GATTRegisterEvent"), std::string::npos);

    const std::uint8_t values[][1] = {{86}, {85}};
    for (const auto& v : values)
        ASSERT_EQ(sdk_.fake_bssdk_gatt_notify(3, v, 1), 1);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return changes_.size() == 2; }));
    EXPECT_EQ(changes_[0], std::make_pair(std::uint16_t{2}, std::vector<std::uint8_t>{86}));
    EXPECT_EQ(changes_[1], std::make_pair(std::uint16_t{2}, std::vector<std::uint8_t>{85}));

    ASSERT_EQ(client_->Unsubscribe(level), ZOR_ERR_SUCCESS);
    // After unsubscribing the fake delivers to no one and returns 0.
    EXPECT_EQ(sdk_.fake_bssdk_gatt_notify(3, values[0], 1), 0);
}

TEST_F(BlueSoleilGattTest, ConnectFailures) {
    // The classic headset is refused as the wrong device type.
    EXPECT_EQ(ConnectTo(kHeadset), ZOR_ERR_WRONG_DEVICE_TYPE);

    connects_.clear();
    sdk_.fake_bssdk_force_result("Btsdk_GATTGetServices", 2284);
    // The forced 2284 makes every service read fail, and the connect reports it mapped to
    // ZOR_ERR_RADIO_NOT_AVAILABLE.
    EXPECT_EQ(ConnectTo(kSensor), ZOR_ERR_RADIO_NOT_AVAILABLE);
    // Uncached first, then as the SDK likes; the half-open session is closed.
    const std::string calls = sdk_.Calls();
    // The three calls must appear in this exact order within one log string.
    EXPECT_NE(calls.find("Btsdk_GATTGetServices(1) Btsdk_GATTGetServices(0) Btsdk_GATTCloseSession(1)"),
              std::string::npos);

    // A deferred connect reads nothing.
    connects_.clear();
    sdk_.fake_bssdk_clear_calls();
    // A deferred connect still reports success through OnConnect.
    EXPECT_EQ(ConnectTo(kSensor, true), ZOR_ERR_SUCCESS);
    EXPECT_EQ(sdk_.Calls().find("Btsdk_GATTGetServices"), std::string::npos);
}

// The GATT link callback ends the connection as the device's doing.
TEST_F(BlueSoleilGattTest, ALostLinkEndsTheConnection) {
    ASSERT_EQ(ConnectTo(kSensor), ZOR_ERR_SUCCESS);
    // The fake returns 1 when the event reached a registered callback.
    ASSERT_EQ(sdk_.fake_bssdk_fire_event(BTSDK_EVENT_GATT_LINK, sensor_, BTSDK_GATT_LINK_LOST, 0), 1);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    // The loss is reported as the remote's termination, and the session is closed with argument 0.
    EXPECT_EQ(disconnects_.front(), ZOR_ERR_REMOTE_TERMINATED);
    EXPECT_NE(sdk_.Calls().find("Btsdk_GATTCloseSession(0)"), std::string::npos);
}

TEST_F(BlueSoleilGattTest, AWiiRemoteIsTheFrameworksHidConnection) {
    std::unique_ptr<zorCommunication::CzorCustomConnection> made;
    ASSERT_EQ(radio_->CreateConnection(ConnWiiRemote, made), ZOR_ERR_SUCCESS);
    EXPECT_NE(dynamic_cast<CzorWiiRemoteHidClientConnection*>(made.get()), nullptr);
    // The same radio still refuses the LE advertiser kind with NOT_SUPPORTED.
    EXPECT_EQ(radio_->CreateConnection(ConnLeAdvertiser, made), ZOR_ERR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace zorBluetooth
