/*
 * Shared setup for the GATT client tests. It registers a fake radio factory for one stack kind and
 * opens that radio through a manager. It gives the radio a connection maker that builds one
 * FakeGattConnection per Connect, each preloaded with descriptors for two notifying
 * characteristics. ClientLog hooks the client's events and records each one as a line of text
 * under a mutex, so tests can poll a count and compare ordered strings while events arrive from
 * another thread. Hex and HandleText format codes and handles the way the expected strings in the
 * tests spell them.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/bluetooth/gatt_client.h"
#include "framework/bluetooth/radio_factory_registry.h"
#include "framework/common/result_codes.h"
#include "tests/bluetooth/fake_gatt_connection.h"
#include "tests/bluetooth/fake_radio_factory.h"
#include "tests/support/pump.h"

namespace gatttest {

// Address handed to the client in SetUp; the link tests use kDevice + 1 as some other device.
inline constexpr std::uint64_t kDevice = 0x00A0B0C0D0E0;
// Characteristic property bits from the Bluetooth characteristic properties field, passed to
// SetProperties; combine them with | to offer several at once.
inline constexpr std::uint8_t kNotify = 0x10;
inline constexpr std::uint8_t kIndicate = 0x20;
inline constexpr std::uint8_t kWrite = 0x08;
inline constexpr std::uint8_t kWriteWithoutResponse = 0x04;

// The cast to unsigned makes a negative code print as its 32-bit pattern, so -1 gives
// "0xFFFFFFFF"; zero gives "0x0", the text "Connect 0x0" is compared against. Sixteen chars fit
// "0x", eight digits and the terminator.
inline std::string Hex(std::int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
    return text;
}

// Always four upper-case digits, zero padded: 0x13 gives "0013" and 0x1A gives "001A", as the
// expected Subscribe and Unsubscribe records spell handles.
inline std::string HandleText(std::uint16_t handle) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", handle);
    return text;
}

// A characteristic of service 0x000C whose value follows its declaration.
inline zorBluetooth::zorGattCharacteristic Characteristic(std::uint16_t handle, std::uint8_t properties) {
    zorBluetooth::zorGattCharacteristic characteristic;
    characteristic.ServiceHandle = 0x000C;
    characteristic.Uuid = zorBluetooth::zorGattUuid::FromShort(0xFFF4);
    characteristic.Handle = handle;
    // The sum is cast back to 16 bits, so a handle of 0xFFFF would wrap to 0. For 0x0013 the value
    // handle is 0x0014, the "t0014" in Unsubscribe records.
    characteristic.ValueHandle = static_cast<std::uint16_t>(handle + 1);
    characteristic.SetProperties(properties);
    return characteristic;
}

// Takes its service and declaration handle from the characteristic it belongs to. The type comes
// from the UUID through DescriptorTypeOf, so 0x2901 and 0x2902 get different types without the
// caller naming them.
inline zorBluetooth::zorGattDescriptor Descriptor(const zorBluetooth::zorGattCharacteristic& characteristic,
                                                  std::uint16_t handle, std::uint16_t uuid) {
    zorBluetooth::zorGattDescriptor descriptor;
    descriptor.ServiceHandle = characteristic.ServiceHandle;
    descriptor.CharacteristicHandle = characteristic.Handle;
    descriptor.Uuid = zorBluetooth::zorGattUuid::FromShort(uuid);
    descriptor.DescriptorType = zorBluetooth::DescriptorTypeOf(descriptor.Uuid);
    descriptor.Handle = handle;
    return descriptor;
}

// What a client raised, in order, as text: "Connect 0x0", "Changed 0013 01 02".
class ClientLog {
public:
    // Hooks in the constructor and unhooks everything in the destructor, so the client must
    // outlive the log. The fixture declares log after client, which destroys it first.
    explicit ClientLog(zorBluetooth::CzorGattClient& client) : client_(client) {
        client.OnConnect.Hook(this, &ClientLog::Connect);
        client.OnDisconnect.Hook(this, &ClientLog::Disconnect);
        client.OnCharacteristicChanged.Hook(this, &ClientLog::Changed);
        client.OnConnectionParamsChanged.Hook(this, &ClientLog::ParamsChanged);
        client.OnConnectionPhyChanged.Hook(this, &ClientLog::PhyChanged);
        client.OnMaxPduSizeChanged.Hook(this, &ClientLog::PduChanged);
    }
    ~ClientLog() {
        client_.OnConnect.UnhookAll(this);
        client_.OnDisconnect.UnhookAll(this);
        client_.OnCharacteristicChanged.UnhookAll(this);
        client_.OnConnectionParamsChanged.UnhookAll(this);
        client_.OnConnectionPhyChanged.UnhookAll(this);
        client_.OnMaxPduSizeChanged.UnhookAll(this);
    }

    // Returns a copy made under the lock, so a test can inspect it while more events arrive.
    std::vector<std::string> Events() const {
        std::lock_guard guard(lock_);
        return events_;
    }
    std::size_t Count() const {
        std::lock_guard guard(lock_);
        return events_.size();
    }
    // Thread that raised the most recent event; a default id until the first event.
    std::thread::id LastThread() const {
        std::lock_guard guard(lock_);
        return lastThread_;
    }

private:
    // Every handler funnels through here, so one lock keeps events_ and lastThread_ consistent
    // with each other.
    void Add(std::string event) {
        std::lock_guard guard(lock_);
        events_.push_back(std::move(event));
        lastThread_ = std::this_thread::get_id();
    }
    void Connect(zorBluetooth::CzorGattClient*, std::int32_t error) { Add("Connect " + Hex(error)); }
    void Disconnect(zorBluetooth::CzorGattClient*, std::int32_t reason) { Add("Disconnect " + Hex(reason)); }
    // Each byte is appended as " %02X". With length 0 the loop never reads data, so an empty value
    // logs as just "Changed 0013".
    void Changed(zorBluetooth::CzorGattClient*, std::uint16_t handle, const std::uint8_t* data, std::uint32_t length) {
        std::string event = "Changed " + HandleText(handle);
        char text[8];
        for (std::uint32_t i = 0; i < length; ++i) {
            std::snprintf(text, sizeof text, " %02X", data[i]);
            event += text;
        }
        Add(event);
    }
    void ParamsChanged(zorBluetooth::CzorGattClient*) { Add("ParamsChanged"); }
    void PhyChanged(zorBluetooth::CzorGattClient*) { Add("PhyChanged"); }
    void PduChanged(zorBluetooth::CzorGattClient*) { Add("PduChanged"); }

    zorBluetooth::CzorGattClient& client_;
    // Mutable so the const readers can lock it.
    mutable std::mutex lock_;
    std::vector<std::string> events_;
    std::thread::id lastThread_;
};

// A client on one open fake radio of `ApiKind()`, each connection a FakeGattConnection whose
// characteristics at 0x0013 and 0x0019 carry a user description and then a configuration
// descriptor.
class GattClientTest : public testing::Test {
protected:
    // Stack kind the fixture registers, opens and unregisters. The default kind gets a serial
    // device name and any other kind gets the other name.
    virtual std::int32_t ApiKind() const { return zorBluetooth::ApiBled112; }

    void SetUp() override {
        const std::int32_t kind = ApiKind();
        factory_ = std::make_shared<fake::FakeRadioFactory>(
            kind, std::vector<std::string>{kind == zorBluetooth::ApiBled112 ? "/dev/ttyFAKE0" : "Microsoft"});
        zorBluetooth::CzorRadioFactoryRegistry::Register(kind, factory_);
        // Opening must make exactly one radio through the factory registered just above; every
        // test drives that radio.
        ASSERT_EQ(manager.Open({kind}, true), ZOR_ERR_SUCCESS);
        ASSERT_EQ(factory_->made.size(), 1u);
        radio = factory_->made[0];
        // Runs on each Connect. It loads 0x2901 and 0x2902 descriptors at ValueHandle + 1 and + 2:
        // 0x0015 and 0x0016 for notify, 0x001B and 0x001C for notifyToo. It then applies prepare,
        // so prepare must be set before Connect to affect that connection. The unique_ptr goes
        // back to the caller, and connections keeps only a raw pointer.
        radio->makeConnection = [this] {
            auto connection = std::make_unique<fake::FakeGattConnection>(radio, destroyed);
            for (const auto& characteristic : {notify, notifyToo}) {
                connection->descriptors[characteristic.Handle] = {
                    Descriptor(characteristic, characteristic.ValueHandle + 1, 0x2901),
                    Descriptor(characteristic, characteristic.ValueHandle + 2, 0x2902)};
            }
            if (prepare) {
                prepare(*connection);
            }
            connections.push_back(connection.get());
            return connection;
        };
        client.SetAddress(kDevice);
    }

    void TearDown() override {
        // Closes the radios before the factory registration made in SetUp is removed.
        manager.Close();
        zorBluetooth::CzorRadioFactoryRegistry::Unregister(ApiKind());
    }

    // Connects and waits for the outcome.
    void ConnectAndWait() {
        // Waits for any new event, not a Connect in particular, so a failed attempt also ends the
        // wait and the caller checks which event came.
        const std::size_t before = log.Count();
        ASSERT_EQ(client.Connect(radio), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Count() > before; }));
    }

    // The most recently made connection; needs at least one Connect first.
    fake::FakeGattConnection& Connection() { return *connections.back(); }

    const zorBluetooth::zorGattCharacteristic notify = Characteristic(0x0013, kNotify);
    const zorBluetooth::zorGattCharacteristic notifyToo = Characteristic(0x0019, kNotify);

    // Members are destroyed in reverse order, so log unhooks before client, and client goes before
    // manager.
    zorBluetooth::CzorBluetoothManager manager;
    fake::FakeRadio* radio = nullptr;
    // Shared with every FakeGattConnection made.
    std::atomic<int> destroyed{0};
    std::vector<fake::FakeGattConnection*> connections;
    // Optional hook run on each new connection before it is recorded.
    std::function<void(fake::FakeGattConnection&)> prepare;
    zorBluetooth::CzorGattClient client;
    ClientLog log{client};

private:
    std::shared_ptr<fake::FakeRadioFactory> factory_;
};

}  // namespace gatttest
