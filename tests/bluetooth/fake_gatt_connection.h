#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bluetooth/gatt_client_connection.h"
#include "framework/common/message.h"

namespace fake {

// A GATT driver for tests: records each call as text, answers with configured results, and
// reports like a stack, by posting from threads of its own.
class FakeGattConnection : public zorBluetooth::CzorGattClientConnection {
public:
    FakeGattConnection(zorBluetooth::CzorBluetoothRadio* radio, std::atomic<int>& destroyed);
    ~FakeGattConnection() override;

    // Calls in order, e.g. "Subscribe 0013 n1 i0", "WriteDescriptor 0015 n0 i0 p2", "DisconnectProc".
    std::vector<std::string> Calls();
    std::vector<std::string> CallsOf(std::string_view operation);
    // What `operation` returns from now on; 0 unless set.
    void SetResult(std::string_view operation, std::int32_t result);

    // Set before connecting.
    std::int32_t connectResult = 0;
    bool connectWaitsForTerminate = false;
    // Whether notifications name a value by its declaration handle rather than its own.
    bool notifiesByDeclaration = false;
    // Descriptors per characteristic declaration handle.
    std::map<std::uint16_t, std::vector<zorBluetooth::zorGattDescriptor>> descriptors;

    // Posts from a thread of the driver's own and returns once the post is done.
    void Post(zorCommon::CzorMessage* message);
    void PostNotification(std::uint16_t handle, std::vector<std::uint8_t> value);

protected:
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;
    std::int32_t PrepareConnect(std::uint64_t address, bool deferredConnect, bool legacyMode) override;
    bool NotifiesByDeclarationHandle() const override { return notifiesByDeclaration; }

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
    std::int32_t Record(std::string call);

    std::atomic<int>& destroyed_;
    std::mutex callsLock_;
    std::vector<std::string> calls_;
    std::map<std::string, std::int32_t, std::less<>> results_;
};

}  // namespace fake
