#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "framework/bluetooth/gatt_client_connection.h"
#include "framework/common/message.h"
#include "tests/bluetooth/call_recorder.h"

namespace fake {

// A GATT driver for tests: records each call as text, answers with configured results, and
// reports like a stack, by posting from threads of its own. Calls read e.g. "Subscribe 0013 n1 i0", "WriteDescriptor
// 0015 n0 i0 p2", "DisconnectProc".
class FakeGattConnection : public zorBluetooth::CzorGattClientConnection, public CallRecorder {
public:
    FakeGattConnection(zorBluetooth::CzorBluetoothRadio* radio, std::atomic<int>& destroyed);
    ~FakeGattConnection() override;

    // Set before connecting.
    std::int32_t connectResult = 0;
    bool connectWaitsForTerminate = false;
    // Whether the stack names a value by its characteristic's declaration handle rather than its
    // own; the fake then turns it into the value handle, which follows the declaration.
    bool notifiesByDeclaration = false;
    // Descriptors per characteristic declaration handle.
    std::map<std::uint16_t, std::vector<zorBluetooth::zorGattDescriptor>> descriptors;

    // Posts from a thread of the driver's own and returns once the post is done.
    void Post(zorCommon::CzorMessage* message);
    void PostNotification(std::uint16_t handle, std::vector<std::uint8_t> value);
    // Posts a notification on the calling thread, as a driver's reader does; true when the reader is
    // to hold back.
    bool Notify(std::uint16_t handle, const std::uint8_t* data, std::uint32_t length);

protected:
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;
    std::int32_t PrepareConnect(std::uint64_t address, bool deferredConnect, bool legacyMode) override;

    std::int32_t ReadCharacteristicsDriver(const zorBluetooth::zorGattService& service,
                                           zorBluetooth::zorGattOperationFlag flag,
                                           std::vector<zorBluetooth::zorGattCharacteristic>& characteristics) override;
    std::int32_t ReadDescriptorsDriver(const zorBluetooth::zorGattCharacteristic& characteristic,
                                       zorBluetooth::zorGattOperationFlag flag,
                                       std::vector<zorBluetooth::zorGattDescriptor>& descriptors) override;
    std::int32_t ReadServicesDriver(zorBluetooth::zorGattOperationFlag flag,
                                    std::vector<zorBluetooth::zorGattService>& services) override;
    std::int32_t WriteCharacteristicValueDriver(const zorBluetooth::zorGattCharacteristic& characteristic,
                                                zorBluetooth::zorGattProtectionLevel protection,
                                                const std::uint8_t* data, std::uint32_t length) override;
    std::int32_t WriteDescriptorValueDriver(const zorBluetooth::zorGattDescriptor& descriptor,
                                            zorBluetooth::zorGattProtectionLevel protection,
                                            const zorBluetooth::zorGattDescriptorValue& value) override;
    std::int32_t SubscribeDriver(const zorBluetooth::zorGattCharacteristic& characteristic,
                                 std::uintptr_t& subscription) override;
    std::int32_t UnsubscribeDriver(std::uintptr_t subscription,
                                   const zorBluetooth::zorGattCharacteristic& characteristic) override;

private:
    std::atomic<int>& destroyed_;
};

}  // namespace fake
