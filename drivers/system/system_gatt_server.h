#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "drivers/system/system_bus.h"
#include "framework/bluetooth/gatt_server_connection.h"

namespace zorBluetooth {

class CzorSystemRadio;
class CzorSystemGattLocalCharacteristic;

// The system stack's GATT server: one application object tree, under an object manager at its
// root, registered with the stack's GattManager1 while a service is published and registered
// again whenever the set of published services changes or the stack's service comes back.
// Requests arrive on the bus thread as method calls; each becomes a message for the owner thread
// and is answered by a reply sent later from the bus thread, so the bus thread never waits for
// the owner.
class CzorSystemGattServer final : public CzorGattServerConnection {
public:
    static constexpr const char* kManagerInterface = "org.bluez.GattManager1";

    explicit CzorSystemGattServer(CzorSystemRadio* radio);
    ~CzorSystemGattServer() override;

    CzorSystemBus& Bus() noexcept;
    // Not the bus thread: as the bus's own, but false, and `work` dropped, once the radio has closed.
    bool Run(const CzorSystemBus::Work& work);
    // Any thread.
    void Post(CzorSystemBus::Work work);
    // A new object path under the application's root, such as ".../service1".
    std::string NewPath(const std::string& parent, const char* kind);
    const std::string& RootPath() const noexcept { return root_; }

    // Owner thread: a service's objects joined or left the published application; registers the
    // application anew with what is published now.
    std::int32_t ServiceUp();
    std::int32_t ServiceDown();

    // Bus thread: a client's request on one of the characteristics. Each answers the call, now or
    // later; negative errno when the call could not be read.
    int Read(sd_bus_message* call, CzorSystemGattLocalCharacteristic* characteristic);
    int Write(sd_bus_message* call, CzorSystemGattLocalCharacteristic* characteristic);
    // The stack turned the characteristic's notifications on or off for its subscribers.
    void NotifyingChanged(CzorSystemGattLocalCharacteristic* characteristic, bool notifying);
    // Whether a call came from the stack's service; anyone on the bus may call the application.
    bool FromService(sd_bus_message* call) const;

protected:
    // A radio that became unavailable because the stack's service left is not a reason to stop:
    // the application is registered again once the service is back.
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;
    std::int32_t StartDriver() override;
    void StopDriver() override;
    std::unique_ptr<CzorGattLocalService> CreateServiceObject(const zorGattUuid& uuid) override;
    std::unique_ptr<CzorGattServerClient> CreateClientObject(std::uint64_t address) override;

private:
    struct RemoteClient {
        std::uint64_t Address;
        CzorBluetoothGattServerClientParams Params;
    };

    // Owner thread.
    std::int32_t Register();
    // Bus thread.
    const RemoteClient* Appear(const std::string& device, std::uint16_t mtu);
    void Leave(const std::string& device);
    void LeaveAll();
    static int OnNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*);
    static int OnDeviceChanged(sd_bus_message* signal, void* self, sd_bus_error*);
    static int OnInterfacesRemoved(sd_bus_message* signal, void* self, sd_bus_error*);

    CzorSystemRadio* const radio_;
    const std::string root_;
    std::atomic<std::uint32_t> nextPath_{1};
    // Services whose objects are offered; read by the bus thread when the stack comes back.
    std::atomic<int> servicesUp_{0};
    // Times the stack's service left the bus, counted by the bus thread; the owner thread's count of
    // those it has let pass.
    std::atomic<std::uint32_t> serviceLosses_{0};
    std::uint32_t lossesPassed_ = 0;
    // Bus thread.
    std::string adapter_;  // where the application is registered
    sd_bus_slot* objectManager_ = nullptr;
    std::vector<sd_bus_slot*> matches_;
    std::map<std::string, RemoteClient, std::less<>> clients_;  // by device path
    std::vector<CzorSystemGattLocalCharacteristic*> notifying_;
};

}  // namespace zorBluetooth
