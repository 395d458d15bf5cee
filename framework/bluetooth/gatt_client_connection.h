#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/bluetooth/gatt_link_types.h"
#include "framework/bluetooth/gatt_types.h"
#include "framework/bluetooth/notification_backlog.h"
#include "framework/common/event_list.h"
#include "framework/communication/client_connection.h"

namespace zorBluetooth {

class CzorBluetoothLeCharacteristicChangedMessage;
class CzorBluetoothRadio;

// One link to a GATT server, made by a radio's driver. The base keeps what every stack shares:
// the checks before each operation, the subscriptions and the configuration descriptors written
// for them (written back on an orderly disconnect), and the routing of the driver's
// notifications, posted by value handle, to OnCharacteristicChanged with the characteristic's
// declaration handle.
//
// Driver operations whose name a public operation already carries end in "Driver". ConnectProc
// and DisconnectProc of a driver call the versions here.
class CzorGattClientConnection : public zorCommunication::CzorClientConnection {
public:
    // Throws zorEInvalidArgument without a radio.
    explicit CzorGattClientConnection(CzorBluetoothRadio* radio);

    // Owner thread: PrepareConnect, then the attempt with a 10 s time-out. The outcome comes as
    // OnConnect.
    std::int32_t ConnectTo(std::uint64_t address, bool deferredConnect, bool legacyMode, std::int32_t receiverMode);

    CzorBluetoothRadio* Radio() const noexcept { return radio_; }
    std::uint64_t Address() const noexcept { return address_; }
    bool DeferredConnect() const noexcept { return deferredConnect_; }
    bool LegacyMode() const noexcept { return legacyMode_; }

    // Each gives ZOR_ERR_CONNECTION_NOT_ACTIVE unless connected; outputs are the caller's to clear.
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
    // Empty data is fine when `length` is 0 too. The write kind picks the procedure.
    std::int32_t WriteCharacteristicValue(const zorGattCharacteristic& characteristic,
                                          zorGattProtectionLevel protection, const std::uint8_t* data,
                                          std::uint32_t length, std::int32_t writeKind);
    std::int32_t WriteDescriptorValue(const zorGattDescriptor& descriptor, zorGattProtectionLevel protection,
                                      const zorGattDescriptorValue& value);
    // The driver's side only; the device is told by WriteClientConfiguration.
    std::int32_t Subscribe(const zorGattCharacteristic& characteristic);
    std::int32_t Unsubscribe(const zorGattCharacteristic& characteristic);
    // Writes the characteristic's configuration descriptor from its notify and indicate flags, or
    // clears one written before.
    std::int32_t WriteClientConfiguration(const zorGattCharacteristic& characteristic, bool subscribe,
                                          zorGattOperationFlag flag, zorGattProtectionLevel protection);
    std::int32_t GetConnectionParams(zorGattConnectionParams& params);
    std::int32_t SetConnectionParams(const zorGattPreferredConnectionParams& params);
    std::int32_t SetConnectionParamsPreset(std::int32_t preset);
    std::int32_t GetMaxPduSize(std::uint16_t& size);
    std::int32_t GetConnectionPhy(zorGattConnectionPhy& phy);

    // Any thread: how often the driver's reader held back for this connection, for how long, and
    // how many notifications it lost.
    zorNotificationHolds NotificationHolds() const noexcept { return backlog_.Holds(); }

    // Handle is the characteristic's declaration handle.
    zorCommon::CzorEventList<CzorGattClientConnection*, std::uint16_t, const std::uint8_t*, std::uint32_t>
        OnCharacteristicChanged;
    zorCommon::CzorEventList<CzorGattClientConnection*> OnConnectionParamsChanged;
    zorCommon::CzorEventList<CzorGattClientConnection*> OnConnectionPhyChanged;
    zorCommon::CzorEventList<CzorGattClientConnection*> OnMaxPduSizeChanged;

protected:
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;
    // Starts the attempt with no subscriptions.
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    // Drops the subscriptions and, unless the link was lost, clears the descriptors written.
    std::int32_t DisconnectProc() override;

    // On the caller's thread before the connection thread starts.
    virtual std::int32_t PrepareConnect(std::uint64_t address, bool deferredConnect, bool legacyMode);
    virtual void DoCharacteristicChanged(std::uint16_t handle, const std::uint8_t* data, std::uint32_t length);
    virtual void DoConnectionParamsChanged();
    virtual void DoConnectionPhyChanged();
    virtual void DoMaxPduSizeChanged();

    // The driver's reader thread: the value at `valueHandle` changed to `length` bytes of `data`
    // (none: an empty value), copied once, into the message posted. True when the owner thread has
    // fallen the backlog's high-water mark behind: the reader then stops reading its source until
    // ResumeNotifications. A value that cannot be posted is counted in NotificationHolds().Lost.
    bool PostCharacteristicChanged(std::uint16_t valueHandle, const std::uint8_t* data, std::uint32_t length);
    // Once the driver's reader no longer posts for the link: ends a hold still in place.
    void EndHold();
    // The reader held back by PostCharacteristicChanged may read again. On the owner thread, or on the
    // connection's thread through EndHold.
    virtual void ResumeNotifications() {}

    // The driver's GATT operations. A driver overrides those its stack does: here each clears its
    // outputs and answers ZOR_ERR_NOT_SUPPORTED.
    virtual std::int32_t ReadCharacteristicsDriver(const zorGattService& service, zorGattOperationFlag flag,
                                                   std::vector<zorGattCharacteristic>& characteristics);
    virtual std::int32_t ReadCharacteristicValueDriver(const zorGattCharacteristic& characteristic,
                                                       zorGattOperationFlag flag, zorGattProtectionLevel protection,
                                                       std::vector<std::uint8_t>& value);
    virtual std::int32_t ReadDescriptorsDriver(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                               std::vector<zorGattDescriptor>& descriptors);
    virtual std::int32_t ReadDescriptorValueDriver(const zorGattDescriptor& descriptor, zorGattOperationFlag flag,
                                                   zorGattProtectionLevel protection, zorGattDescriptorValue& value);
    virtual std::int32_t ReadIncludedServicesDriver(const zorGattService& service, zorGattOperationFlag flag,
                                                    std::vector<zorGattService>& services);
    virtual std::int32_t ReadServicesDriver(zorGattOperationFlag flag, std::vector<zorGattService>& services);
    // IsWritableWithoutResponse of `characteristic` says which procedure to use.
    virtual std::int32_t WriteCharacteristicValueDriver(const zorGattCharacteristic& characteristic,
                                                        zorGattProtectionLevel protection, const std::uint8_t* data,
                                                        std::uint32_t length);
    virtual std::int32_t WriteDescriptorValueDriver(const zorGattDescriptor& descriptor,
                                                    zorGattProtectionLevel protection,
                                                    const zorGattDescriptorValue& value);
    // `subscription` is the driver's own token, handed back to UnsubscribeDriver.
    virtual std::int32_t SubscribeDriver(const zorGattCharacteristic& characteristic, std::uintptr_t& subscription);
    virtual std::int32_t UnsubscribeDriver(std::uintptr_t subscription, const zorGattCharacteristic& characteristic);
    virtual std::int32_t GetConnectionParamsDriver(zorGattConnectionParams& params);
    virtual std::int32_t SetConnectionParamsDriver(const zorGattPreferredConnectionParams& params);
    virtual std::int32_t SetConnectionParamsPresetDriver(std::int32_t preset);
    virtual std::int32_t GetMaxPduSizeDriver(std::uint16_t& size);
    virtual std::int32_t GetConnectionPhyDriver(zorGattConnectionPhy& phy);

private:
    struct Subscription {
        zorGattCharacteristic Characteristic;
        std::uintptr_t Token;
    };
    struct CccdWrite {
        std::uint16_t CharacteristicHandle;
        zorGattDescriptor Descriptor;
        zorGattDescriptorValue Value;
        zorGattProtectionLevel Protection;
    };

    bool Active() const noexcept { return State() == zorCommunication::ClientConnected; }
    void CharacteristicChanged(const CzorBluetoothLeCharacteristicChangedMessage& message);
    void DeviceDisconnected(std::uint64_t address);
    std::int32_t ConfigureDescriptor(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                     zorGattProtectionLevel protection);
    std::int32_t ClearDescriptor(const zorGattCharacteristic& characteristic);

    CzorBluetoothRadio* const radio_;
    const std::int32_t apiKind_;
    std::uint64_t address_ = 0;
    bool deferredConnect_ = false;
    bool legacyMode_ = false;
    // Written on the owner thread, read by DisconnectProc on the connection's thread.
    std::atomic<bool> linkLost_{false};
    // Guarded by lock_: a thread-mode receiver routes notifications on its own thread.
    std::vector<Subscription> subscriptions_;
    std::vector<CccdWrite> cccdWrites_;
    CzorNotificationBacklog backlog_;
};

}  // namespace zorBluetooth
