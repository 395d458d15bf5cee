#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/bluetooth/bluetooth_component.h"
#include "framework/bluetooth/gatt_client_connection.h"
#include "framework/bluetooth/gatt_link_types.h"
#include "framework/bluetooth/gatt_types.h"
#include "framework/common/critical_section.h"
#include "framework/common/event_list.h"

namespace zorBluetooth {

class CzorBluetoothRadio;

// The application's handle on one Low Energy peripheral. Connect starts an attempt through a
// radio; its outcome, the peripheral's notifications and the link's end come as events on the
// thread that connected (when it owns the manager), between the client's operations.
//
// Every operation but the property setters gives ZOR_ERR_CONNECTION_NOT_ACTIVE without a
// connection. Operations may be called from the client's own event handlers.
class CzorGattClient : public CzorBluetoothComponent {
public:
    CzorGattClient() = default;
    // Disconnects a live connection first, raising its closing event.
    ~CzorGattClient() override;

    // Changing a property while connected or connecting throws zorEGattClient; setting the value
    // it already has does nothing.
    std::uint64_t Address();
    void SetAddress(std::uint64_t address);
    bool DeferredConnect();
    void SetDeferredConnect(bool deferredConnect);
    bool LegacyMode();
    void SetLegacyMode(bool legacyMode);
    // True from a successful Connect until the attempt fails or the link ends.
    bool Connected();

    std::int32_t Connect(CzorBluetoothRadio* radio);
    std::int32_t Disconnect();

    // Outputs are cleared first.
    std::int32_t ReadServices(zorGattOperationFlag flag, std::vector<zorGattService>& services);
    std::int32_t ReadCharacteristics(const zorGattService& service, zorGattOperationFlag flag,
                                     std::vector<zorGattCharacteristic>& characteristics);
    std::int32_t ReadCharacteristicValue(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                         zorGattProtectionLevel protection, std::vector<std::uint8_t>& value);
    std::int32_t ReadDescriptors(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                 std::vector<zorGattDescriptor>& descriptors);
    std::int32_t ReadDescriptorValue(const zorGattDescriptor& descriptor, zorGattOperationFlag flag,
                                     zorGattProtectionLevel protection, zorGattDescriptorValue& value);
    std::int32_t ReadIncludedServices(const zorGattService& service, zorGattOperationFlag flag,
                                      std::vector<zorGattService>& services);
    std::int32_t WriteCharacteristicValue(const zorGattCharacteristic& characteristic,
                                          zorGattProtectionLevel protection, const std::uint8_t* data,
                                          std::uint32_t length, std::int32_t writeKind);
    std::int32_t WriteDescriptorValue(const zorGattDescriptor& descriptor, zorGattProtectionLevel protection,
                                      const zorGattDescriptorValue& value);

    // The subscribe kind is checked against the characteristic before anything else; where it
    // offers both notification and indication only the chosen one is asked for.
    std::int32_t Subscribe(const zorGattCharacteristic& characteristic, std::int32_t kind);
    std::int32_t WriteClientConfiguration(const zorGattCharacteristic& characteristic, bool subscribe,
                                          zorGattOperationFlag flag, zorGattProtectionLevel protection,
                                          std::int32_t kind);
    // Subscribe, and unless LegacyMode also write the configuration descriptor; a failed write
    // undoes the subscription.
    std::int32_t SubscribeAndConfigure(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                       zorGattProtectionLevel protection, std::int32_t kind);
    std::int32_t Unsubscribe(const zorGattCharacteristic& characteristic);

    std::int32_t GetConnectionParams(zorGattConnectionParams& params);
    std::int32_t SetConnectionParams(const zorGattPreferredConnectionParams& params);
    std::int32_t SetConnectionParamsPreset(std::int32_t preset);
    std::int32_t GetMaxPduSize(std::uint16_t& size);
    std::int32_t GetConnectionPhy(zorGattConnectionPhy& phy);

    // How often the driver's reader held back because this thread fell behind with the client's
    // notifications, and for how long, over every link of the client.
    zorNotificationHolds NotificationHolds();

    // Handlers take the client first. The handle is the characteristic's declaration handle.
    zorCommon::CzorEventList<CzorGattClient*, std::uint16_t, const std::uint8_t*, std::uint32_t>
        OnCharacteristicChanged;
    zorCommon::CzorEventList<CzorGattClient*, std::int32_t> OnConnect;
    zorCommon::CzorEventList<CzorGattClient*, std::int32_t> OnDisconnect;
    zorCommon::CzorEventList<CzorGattClient*> OnConnectionParamsChanged;
    zorCommon::CzorEventList<CzorGattClient*> OnConnectionPhyChanged;
    zorCommon::CzorEventList<CzorGattClient*> OnMaxPduSizeChanged;

protected:
    virtual void DoCharacteristicChanged(std::uint16_t handle, const std::uint8_t* data, std::uint32_t length);
    virtual void DoConnectionParamsChanged();
    virtual void DoConnectionPhyChanged();
    virtual void DoMaxPduSizeChanged();
    virtual void DoConnect(std::int32_t error);
    virtual void DoDisconnect(std::int32_t reason);

private:
    void ConnectionConnect(zorCommunication::CzorClientConnection* sender, std::int32_t error);
    void ConnectionDisconnect(zorCommunication::CzorClientConnection* sender, std::int32_t reason);
    void ConnectionCharacteristicChanged(CzorGattClientConnection* sender, std::uint16_t handle,
                                         const std::uint8_t* data, std::uint32_t length);
    void ConnectionParamsChanged(CzorGattClientConnection* sender);
    void ConnectionPhyChanged(CzorGattClientConnection* sender);
    void MaxPduSizeChanged(CzorGattClientConnection* sender);
    void HookConnection();
    // The link has ended: off the radio's list and into the parking slot.
    void ReleaseConnection();
    template <typename T>
    void SetProperty(T& property, T value);

    zorSync::CzorCriticalSection lock_;
    std::uint64_t address_ = 0;
    bool deferredConnect_ = false;
    bool legacyMode_ = false;
    bool connected_ = false;
    std::unique_ptr<CzorGattClientConnection> connection_;
    zorNotificationHolds endedLinkHolds_;
};

}  // namespace zorBluetooth
