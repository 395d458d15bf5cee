#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drivers/system/bluez_objects.h"
#include "drivers/system/controller_info.h"
#include "drivers/system/system_agent.h"
#include "drivers/system/system_bus.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/sync_event.h"

namespace zorBluetooth {

class CzorSystemGattClientConnection;
class CzorSystemLeBeaconWatcher;

// The radio of the operating system's own stack: the first adapter the stack's service offers
// on the system bus. The bus thread keeps a copy of the service's objects and reports what
// changes; the adapter may come and go, and so may the service.
class CzorSystemRadio : public CzorBluetoothRadio {
public:
    static constexpr const char* kName = "Microsoft";
    // How long the stack's service has to answer a call that does not wait for the air.
    static constexpr std::chrono::milliseconds kCallTimeout{5000};
    // A pairing waits for the air, the device and the user, and the service's own agent time-out.
    static constexpr std::chrono::milliseconds kPairTimeout{120000};
    // Connecting a profile pages the device first.
    static constexpr std::chrono::milliseconds kProfileTimeout{30000};

    explicit CzorSystemRadio(CzorBluetoothManager* manager);
    ~CzorSystemRadio() override;

    std::int32_t GetApiKind() override { return ApiSystemStack; }
    void GetApiName(std::string& name) override { name = kName; }

    // For the radio's connections, from any thread; none takes the radio base's lock.
    CzorSystemBus& Bus() noexcept { return *bus_; }
    // False once the radio has closed, and the bus with it.
    bool HasBus() const noexcept { return bus_ != nullptr; }
    const CzorBluezObjects& Objects() const noexcept { return objects_; }
    // Empty while there is no adapter.
    std::string AdapterPath() const;
    // Any thread: from now on the connection hears, on the bus thread, of every change of the
    // stack's objects.
    void AddLink(CzorSystemGattClientConnection* link);
    void RemoveLink(CzorSystemGattClientConnection* link);
    // Bus thread: whether a signal came from the service that owns the stack's name; anyone on
    // the bus may send one to us.
    bool FromService(sd_bus_message* message) const;
    // Not the bus thread. The watcher shares the radio's one discovery session from now on and hears
    // of each advertisement on the bus thread; the stack's code when the session does not start.
    std::int32_t AddWatcher(CzorSystemLeBeaconWatcher* watcher);
    // Not the bus thread; the watcher hears nothing more once this returns. The session ends with
    // its last holder.
    void RemoveWatcher(CzorSystemLeBeaconWatcher* watcher);
    // Not the bus thread: scans until the stack knows `address` or `limit` passes.
    bool FindDevice(std::uint64_t address, std::chrono::milliseconds limit, zorSync::CzorManualResetEvent& terminate);

protected:
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;
    std::int32_t InitApi() override;
    void UninitApi() override;
    std::int32_t StartAuthentication() override;
    void StopAuthentication() override;
    std::int32_t NumericComparisonReply(std::uint64_t address, std::uint32_t number, bool confirm) override;
    std::int32_t PasskeyReply(std::uint64_t address, std::uint32_t passkey) override;
    std::int32_t PinReply(std::uint64_t address, const std::string& pin) override;
    std::int32_t RemotePairDriver(std::uint64_t address, std::int32_t method) override;
    std::int32_t GetAddress(std::uint64_t& address) override;
    std::int32_t GetCod(std::uint32_t& cod) override;
    std::int32_t GetConnectable(bool& connectable) override;
    std::int32_t GetDiscoverable(bool& discoverable) override;
    std::int32_t GetName(std::string& name) override;
    // From the kernel's management interface, which does not carry the HCI revision (0 here).
    std::int32_t GetHciVersion(std::uint8_t& version, std::uint16_t& revision) override;
    std::int32_t GetManufacturer(std::uint16_t& manufacturer) override;
    std::int32_t SetConnectable(bool connectable) override;
    std::int32_t SetDiscoverable(bool discoverable) override;
    std::int32_t SetName(const std::string& name) override;
    std::int32_t TurnOn() override;
    std::int32_t TurnOff() override;
    std::int32_t DiscoverClassic(std::uint8_t timeoutSeconds) override;
    std::int32_t DiscoverLe(std::uint8_t timeoutSeconds) override;
    std::int32_t TerminateDiscovery() override;
    std::int32_t EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) override;
    std::int32_t EnumConnectedDevices(std::vector<std::uint64_t>& addresses) override;
    std::int32_t EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* service,
                                          std::vector<zorBluetoothService>& services) override;
    // Connected, seen by the scan, or an SDP link can be opened.
    std::int32_t GetRemoteInRange(std::uint64_t address, bool& inRange) override;
    std::int32_t RemoteDisconnect(std::uint64_t address) override;
    // Device1.ConnectProfile and DisconnectProfile, sent without waiting: connecting a profile
    // takes as long as paging the device does.
    std::int32_t EnableService(std::uint64_t address, const zorCommon::zorGuid& service) override;
    std::int32_t DisableService(std::uint64_t address, const zorCommon::zorGuid& service) override;
    std::int32_t GetRemoteAddressType(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteCod(std::uint64_t address, std::uint32_t& cod) override;
    std::int32_t GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteNameDriver(std::uint64_t address, std::string& name) override;
    std::int32_t GetRemotePairedDriver(std::uint64_t address, bool& paired) override;
    std::int32_t GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) override;
    std::int32_t GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) override;
    std::int32_t RemoteUnpairDriver(std::uint64_t address, std::int32_t method) override;
    std::int32_t CreateConnectionDriver(std::int32_t kind,
                                        std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) override;
    bool IsAvailableDriver() override;
    // Powered.
    bool GetStatus2() override;
    bool IsLeCapableDriver() override;

private:
    std::int32_t ProfileCall(std::uint64_t address, const char* member, const zorCommon::zorGuid& service);
    std::optional<BusProperties> Adapter() const;
    std::optional<BusProperties> Device(std::uint64_t address) const;
    std::optional<zorControllerInfo> ControllerInfo() const;
    std::int32_t SetAdapterProperty(const char* name, const std::function<int(sd_bus_message*)>& value);
    std::int32_t StartScan(const char* transport, std::uint8_t timeoutSeconds);
    void Post(zorCommon::CzorMessage* message);
    void ConfirmOnly(std::uint64_t address);

    // Bus thread.
    void Attach();
    void ServiceArrived(const std::string& owner);
    void LoadObjects();
    void Apply(const CzorBluezObjects::Changes& changes);
    // The bus connection is lost: the radio is unavailable and every link lost until it is back.
    void BusLost();
    void ServiceGone();
    void ResumeScan();
    void FinishScan(std::int32_t result);
    void ReportAdvertisements(const CzorBluezObjects::Changes& changes);
    void PairFinished(std::uint64_t address, const std::string& path, std::int32_t result);
    static int OnInterfacesAdded(sd_bus_message* signal, void* self, sd_bus_error*);
    static int OnInterfacesRemoved(sd_bus_message* signal, void* self, sd_bus_error*);
    static int OnPropertiesChanged(sd_bus_message* signal, void* self, sd_bus_error*);
    static int OnNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*);
    static int OnServiceOwner(sd_bus_message* reply, void* self, sd_bus_error*);

    CzorBluezObjects objects_;
    // Set once the stack's objects were first loaded, or there was no service to load them from.
    zorSync::CzorManualResetEvent loaded_{std::make_shared<platform::Event>(true)};
    std::unique_ptr<CzorSystemBus> bus_;
    // Set on the bus thread while authentication runs; kept until the bus has stopped.
    std::unique_ptr<CzorSystemAgent> agent_;

    mutable std::mutex adapterLock_;
    std::string adapterPath_;  // guarded by adapterLock_

    std::mutex linksLock_;
    std::vector<CzorSystemGattClientConnection*> links_;  // guarded by linksLock_

    // Bus thread: the unique name of the service's connection; empty while no one owns the name.
    std::string service_;
    // Bus thread: the running discovery.
    bool scanning_ = false;
    std::string scanTransport_;
    std::uint64_t scanTimer_ = 0;
    // Bus thread: the beacon watchers sharing the discovery session.
    std::vector<CzorSystemLeBeaconWatcher*> watchers_;
    std::vector<sd_bus_slot*> matches_;
};

}  // namespace zorBluetooth
