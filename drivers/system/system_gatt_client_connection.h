#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/system/bluez_objects.h"
#include "framework/bluetooth/gatt_client_connection.h"
#include "framework/common/sync_event.h"

namespace zorBluetooth {

class CzorSystemRadio;

// A GATT client link through the system stack. The stack makes the link (Device1.Connect) and
// resolves the device's attributes itself; services, characteristics and descriptors are read from
// its object tree, their handles from the object paths. Notifications come through an acquired
// socket read on the bus thread where the characteristic offers one, otherwise through the
// characteristic's property changes, each heard by a match rule for that characteristic alone. A
// socket the stack closes while the link stays up is acquired again, or property changes take its
// place; when neither can be had, the link is reported lost.
class CzorSystemGattClientConnection : public CzorGattClientConnection {
public:
    explicit CzorSystemGattClientConnection(CzorSystemRadio* radio);
    ~CzorSystemGattClientConnection() override;

    // Bus thread: what changed in the stack's objects.
    void ObjectsChanged(const CzorBluezObjects::Changes& changes);

protected:
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;

    std::int32_t ReadCharacteristicsDriver(const zorGattService& service, zorGattOperationFlag flag,
                                           std::vector<zorGattCharacteristic>& characteristics) override;
    std::int32_t ReadCharacteristicValueDriver(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                               zorGattProtectionLevel protection,
                                               std::vector<std::uint8_t>& value) override;
    std::int32_t ReadDescriptorsDriver(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                       std::vector<zorGattDescriptor>& descriptors) override;
    std::int32_t ReadDescriptorValueDriver(const zorGattDescriptor& descriptor, zorGattOperationFlag flag,
                                           zorGattProtectionLevel protection, zorGattDescriptorValue& value) override;
    std::int32_t ReadIncludedServicesDriver(const zorGattService& service, zorGattOperationFlag flag,
                                            std::vector<zorGattService>& services) override;
    std::int32_t ReadServicesDriver(zorGattOperationFlag flag, std::vector<zorGattService>& services) override;
    std::int32_t WriteCharacteristicValueDriver(const zorGattCharacteristic& characteristic,
                                                zorGattProtectionLevel protection, const std::uint8_t* data,
                                                std::uint32_t length) override;
    std::int32_t WriteDescriptorValueDriver(const zorGattDescriptor& descriptor, zorGattProtectionLevel protection,
                                            const zorGattDescriptorValue& value) override;
    std::int32_t SubscribeDriver(const zorGattCharacteristic& characteristic, std::uintptr_t& subscription) override;
    std::int32_t UnsubscribeDriver(std::uintptr_t subscription, const zorGattCharacteristic& characteristic) override;
    std::int32_t GetConnectionParamsDriver(zorGattConnectionParams& params) override;
    std::int32_t SetConnectionParamsDriver(const zorGattPreferredConnectionParams& params) override;
    std::int32_t SetConnectionParamsPresetDriver(std::int32_t preset) override;
    std::int32_t GetMaxPduSizeDriver(std::uint16_t& size) override;
    std::int32_t GetConnectionPhyDriver(zorGattConnectionPhy& phy) override;
    void ResumeNotifications() override;

private:
    // One characteristic's notification session; bus thread only.
    struct Session {
        CzorSystemGattClientConnection* Owner = nullptr;
        std::uint16_t Handle = 0;
        std::string Path;
        int Fd = -1;                   // acquired socket
        bool Heard = false;            // a notification came through the socket
        bool ValueChanges = false;     // notifications come as property changes
        sd_bus_slot* Match = nullptr;  // their match rule, unless held back
        bool Started = false;
    };

    std::string CharacteristicPath(std::uint16_t handle) const;
    std::string ServicePath(std::uint16_t handle) const;
    std::string DescriptorPath(const zorGattDescriptor& descriptor) const;
    std::int32_t ReadValue(const std::string& path, std::vector<std::uint8_t>& value);
    std::int32_t WriteValue(const std::string& path, const std::uint8_t* data, std::size_t length, const char* type);
    std::int32_t StartSession(std::uint16_t handle, bool indicate);
    void StopSession(std::uint16_t handle);
    void AbandonLink();

    // Bus thread.
    void Watch(Session& session, int fd);
    void ListenForValues(Session& session);
    void ReadSocket(Session& session, short events);
    void SocketClosed(Session& session);
    void ListenToValueChanges(const std::shared_ptr<Session>& session);
    // Posts the session's notification under its value handle; true when the reader is to hold back.
    bool Notify(const Session& session, const std::uint8_t* data, std::size_t size);
    void HoldSessions();
    void CloseSession(Session& session, bool tellStack);
    void CloseSessions();
    void LinkDown();
    static int OnValueChanged(sd_bus_message* signal, void* userdata, sd_bus_error*);

    CzorSystemRadio* const system_;
    std::string devicePath_;  // set before the link registers with the radio
    std::unique_ptr<zorSync::CzorManualResetEvent> resolved_;
    std::unique_ptr<zorSync::CzorManualResetEvent> down_;
    std::atomic<bool> established_{false};
    std::atomic<bool> linked_{false};
    std::atomic<std::uint16_t> mtu_{0};
    std::map<std::uint16_t, std::shared_ptr<Session>> sessions_;  // bus thread
    bool held_ = false;                                           // bus thread: sessions not read
};

}  // namespace zorBluetooth
