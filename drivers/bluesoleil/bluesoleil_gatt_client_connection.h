#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/bluesoleil/bluesoleil_sdk.h"
#include "framework/bluetooth/gatt_client_connection.h"
#include "framework/common/sync_event.h"

namespace zorBluetooth {

class CzorBlueSoleilRadio;

// A GATT client through the SDK, which opens its link to a paired device with the first read. The
// SDK's GATT link callback reports the link's loss through a named event; value changes arrive
// on the SDK's threads and are found by the connection's number.
class CzorBlueSoleilGattClientConnection : public CzorGattClientConnection {
public:
    explicit CzorBlueSoleilGattClientConnection(CzorBlueSoleilRadio* radio);
    ~CzorBlueSoleilGattClientConnection() override;

protected:
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    void Run(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;

    std::int32_t ReadServicesDriver(zorGattOperationFlag flag, std::vector<zorGattService>& services) override;
    std::int32_t ReadIncludedServicesDriver(const zorGattService& service, zorGattOperationFlag flag,
                                            std::vector<zorGattService>& services) override;
    std::int32_t ReadCharacteristicsDriver(const zorGattService& service, zorGattOperationFlag flag,
                                           std::vector<zorGattCharacteristic>& characteristics) override;
    std::int32_t ReadDescriptorsDriver(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                       std::vector<zorGattDescriptor>& descriptors) override;
    std::int32_t ReadCharacteristicValueDriver(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                               zorGattProtectionLevel protection,
                                               std::vector<std::uint8_t>& value) override;
    std::int32_t ReadDescriptorValueDriver(const zorGattDescriptor& descriptor, zorGattOperationFlag flag,
                                           zorGattProtectionLevel protection, zorGattDescriptorValue& value) override;
    std::int32_t WriteCharacteristicValueDriver(const zorGattCharacteristic& characteristic,
                                                zorGattProtectionLevel protection, const std::uint8_t* data,
                                                std::uint32_t length) override;
    std::int32_t WriteDescriptorValueDriver(const zorGattDescriptor& descriptor, zorGattProtectionLevel protection,
                                            const zorGattDescriptorValue& value) override;
    std::int32_t SubscribeDriver(const zorGattCharacteristic& characteristic, std::uintptr_t& subscription) override;
    std::int32_t UnsubscribeDriver(std::uintptr_t subscription, const zorGattCharacteristic& characteristic) override;
    // As the SDK does not say: the smallest, as on a dongle.
    std::int32_t GetMaxPduSizeDriver(std::uint16_t& size) override;
    std::int32_t GetConnectionPhyDriver(zorGattConnectionPhy& phy) override;

private:
    static void OnValueChanged(BTDEVHDL device, std::uint16_t valueHandle, const std::uint8_t* value,
                               std::uint16_t length, std::uint32_t number);
    void CloseSession(std::uint32_t flags);

    BTDEVHDL device_ = BTSDK_INVALID_HANDLE;
    // The connection's number, by which the value-changed callback finds it.
    const std::uint32_t number_;
    std::unique_ptr<zorSync::CzorEvent> linkLost_;
};

}  // namespace zorBluetooth
