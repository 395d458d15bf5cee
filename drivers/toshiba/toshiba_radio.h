#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/toshiba/toshiba_api.h"
#include "drivers/toshiba/toshiba_window.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/sync_event.h"
#include "framework/common/sync_thread.h"
#include "platform/dynamic_library.h"

namespace zorBluetooth {

// The radio of the Toshiba stack, reached through its library loaded at run time. The stack is
// classic only and tells of its events by posting to the radio's window, whose thread updates
// the radio and posts the framework's messages.
class CzorToshibaRadio : public CzorBluetoothRadio, private CzorToshibaWindowOwner {
public:
    static constexpr const char* kName = "Toshiba";
    static constexpr const char* kLibrary = "TosBtAPI.dll";
    // A folder looked at for the library before the loader's own search.
    static constexpr const char* kLibraryFolderVariable = "VONDREL_TOSHIBA_LIBRARY_DIR";
    static constexpr const char* kNotifyMessage = "ZOR_TOSHIBA_NOTIFY_MESSAGE";
    static constexpr const char* kOperationMessage = "ZOR_TOSHIBA_OPERATION_MESSAGE";
    // The kinds the radio gives its operations, which come back in the operation message.
    static constexpr std::uintptr_t kDiscoveryKind = 1;
    static constexpr std::uintptr_t kPairingKind = 2;
    static constexpr std::uintptr_t kSearchKind = 3;
    static constexpr std::uintptr_t kAttributesKind = 4;

    explicit CzorToshibaRadio(CzorBluetoothManager* manager);
    ~CzorToshibaRadio() override;

    std::int32_t GetApiKind() override { return ApiToshiba; }
    void GetApiName(std::string& name) override { name = kName; }

    // "ZOR_TOSHIBA_APP_" and the process number, which the library knows the program by.
    static std::string ApplicationName();

    // Any thread but the radio's window: the RFCOMM channel of a device's service, by a service
    // search. ZOR_ERR_SERVICE_NOT_FOUND when no record of the service has one.
    std::int32_t FindServiceChannel(std::uint64_t address, const zorCommon::zorGuid& service, std::uint8_t& channel);

protected:
    std::int32_t LoadLibraries() override;
    std::int32_t LoadApi() override;
    std::int32_t InitApi() override;
    void UninitApi() override;
    void UnloadApi() override;
    void FreeLibraries() override;
    void StopAuthentication() override;
    std::int32_t GetAddress(std::uint64_t& address) override;
    std::int32_t GetCod(std::uint32_t& cod) override;
    std::int32_t GetConnectable(bool& connectable) override;
    std::int32_t GetDiscoverable(bool& discoverable) override;
    std::int32_t GetHciVersion(std::uint8_t& version, std::uint16_t& revision) override;
    std::int32_t GetLmpVersion(std::uint8_t& version, std::uint16_t& subversion) override;
    std::int32_t GetManufacturer(std::uint16_t& manufacturer) override;
    std::int32_t GetName(std::string& name) override;
    std::int32_t SetCod(std::uint32_t cod) override;
    std::int32_t SetConnectable(bool connectable) override;
    std::int32_t SetDiscoverable(bool discoverable) override;
    std::int32_t SetName(const std::string& name) override;
    std::int32_t TurnOn() override;
    std::int32_t TurnOff() override;
    std::int32_t DiscoverClassic(std::uint8_t timeoutSeconds) override;
    std::int32_t TerminateDiscovery() override;
    std::int32_t EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) override;
    std::int32_t EnumConnectedDevices(std::vector<std::uint64_t>& addresses) override;
    std::int32_t EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* service,
                                          std::vector<zorBluetoothService>& services) override;
    std::int32_t CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& service,
                                        std::uint16_t& port) override;
    std::int32_t DestroySerialPortDriver(std::uint16_t port) override;
    std::int32_t CreateConnectionDriver(std::int32_t kind,
                                        std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) override;
    std::int32_t GetRemoteAddressType(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteCod(std::uint64_t address, std::uint32_t& cod) override;
    std::int32_t GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteNameDriver(std::uint64_t address, std::string& name) override;
    std::int32_t GetRemotePairedDriver(std::uint64_t address, bool& paired) override;
    std::int32_t GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) override;
    std::int32_t GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) override;
    std::int32_t RemotePairDriver(std::uint64_t address, std::int32_t method) override;
    std::int32_t RemoteUnpairDriver(std::uint64_t address, std::int32_t method) override;
    std::int32_t GetSimplePairingSupported(bool& supported) override;
    std::int32_t SetSimplePairingMode(bool enabled) override;
    bool IsAvailableDriver() override { return available_.load(std::memory_order_acquire); }
    bool IsLeCapableDriver() override { return false; }

private:
    // Window thread.
    std::int32_t WindowCreated(const TosBtWindow& window) override;
    void WindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void WindowDestroyed() override;
    void PowerChanged(std::uintptr_t events);
    void DiscoveryStep(std::intptr_t step);

    std::int32_t ReadLocalInfo(TosBtLocalInfo& info);
    std::int32_t ReadDeviceList(TosBtGetDeviceList2 read, std::vector<std::uint64_t>& addresses);
    void Post(zorCommon::CzorMessage* message);
    std::int32_t SearchServices(std::uint64_t address, const zorCommon::zorGuid& service,
                                std::vector<zorBluetoothService>& services);
    std::int32_t SearchThread(std::uint64_t address, const zorCommon::zorGuid& service,
                              std::vector<zorBluetoothService>& services);
    void PairingThread(std::uint64_t address, bool usePin, const std::string& pin);
    void StopPairing();

    platform::DynamicLibrary library_;
    CzorToshibaWindow window_;
    std::uint32_t notifyMessage_ = 0;
    std::uint32_t operationMessage_ = 0;
    std::atomic<bool> available_{false};

    // Written by the library until it posts the discovery's end; read on the window thread.
    TosBtDeviceList* discoveryList_ = nullptr;
    std::int32_t discoveryStatus_ = 0;

    // The owner thread starts a pairing; the window thread stops it when the stack goes off.
    std::mutex pairingLock_;
    std::unique_ptr<zorSync::CzorThread> pairingThread_;        // guarded by pairingLock_
    std::unique_ptr<zorSync::CzorAutoResetEvent> pairingDone_;  // guarded by pairingLock_

    // A service search: the library writes the result and the status before it posts the
    // search's end. Members, so that a library answering after the time limit writes to memory
    // that is still ours.
    std::mutex searchLock_;
    zorSync::CzorAutoResetEvent searchDone_;
    void* searchResult_ = nullptr;
    std::int32_t searchStatus_ = 0;
};

}  // namespace zorBluetooth
