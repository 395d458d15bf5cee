#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/bluesoleil/bluesoleil_sdk.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/sync_event.h"
#include "platform/thread.h"

namespace zorBluetooth {

// The radio of the BlueSoleil stack, reached through the SDK's libraries loaded at run time. The
// SDK reports on threads of its own through callbacks, which reach the radio only through the
// process radio and only while they hold the radio's process mutex.
class CzorBlueSoleilRadio : public CzorBluetoothRadio {
public:
    static constexpr const char* kName = "BlueSoleil";
    // The mutex that serialises connection set-up against the connection callback.
    static constexpr const char* kConnectionsMutex = "zorBlueSoleilConnections";

    explicit CzorBlueSoleilRadio(CzorBluetoothManager* manager);
    ~CzorBlueSoleilRadio() override;

    std::int32_t GetApiKind() override { return ApiBlueSoleil; }
    void GetApiName(std::string& name) override { name = kName; }

    // The SDK's handle of a remote device, added to the SDK's list when it is not there; 0 when
    // the SDK has none. Any thread.
    static BTDEVHDL DeviceHandle(std::uint64_t address);
    // The RFCOMM channel of a remote service: ZOR_ERR_SERVICE_NOT_FOUND when the device has no
    // such service with a channel. Any thread.
    std::int32_t ServiceChannel(std::uint64_t address, const zorCommon::zorGuid& service, std::uint8_t& channel);

protected:
    std::int32_t SetInstance() override;
    std::int32_t LoadLibraries() override;
    std::int32_t LoadApi() override;
    std::int32_t InitApi() override;
    std::int32_t StartAuthentication() override;
    void UninitApi() override;
    void StopAuthentication() override;
    void UnloadApi() override;
    void ClearInstance() override;
    void StopThreads() override;

    std::int32_t GetAddress(std::uint64_t& address) override;
    std::int32_t GetCod(std::uint32_t& cod) override;
    std::int32_t SetCod(std::uint32_t cod) override;
    std::int32_t GetConnectable(bool& connectable) override;
    std::int32_t GetDiscoverable(bool& discoverable) override;
    std::int32_t SetConnectable(bool connectable) override;
    std::int32_t SetDiscoverable(bool discoverable) override;
    std::int32_t GetHciVersion(std::uint8_t& version, std::uint16_t& revision) override;
    std::int32_t GetLmpVersion(std::uint8_t& version, std::uint16_t& subversion) override;
    std::int32_t GetManufacturer(std::uint16_t& manufacturer) override;
    std::int32_t GetName(std::string& name) override;
    std::int32_t SetName(const std::string& name) override;
    std::int32_t TurnOn() override;
    std::int32_t TurnOff() override;
    bool IsAvailableDriver() override;
    bool GetStatus2() override;
    std::int32_t GetSimplePairingSupported(bool& supported) override;
    std::int32_t SetSimplePairingMode(bool enabled) override;

    std::int32_t DiscoverClassic(std::uint8_t timeoutSeconds) override;
    std::int32_t DiscoverLe(std::uint8_t timeoutSeconds) override;
    std::int32_t TerminateDiscovery() override;

    std::int32_t EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) override;
    std::int32_t EnumConnectedDevices(std::vector<std::uint64_t>& addresses) override;
    std::int32_t EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* service,
                                          std::vector<zorBluetoothService>& services) override;
    std::int32_t GetRemoteAddressType(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteCod(std::uint64_t address, std::uint32_t& cod) override;
    std::int32_t GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteNameDriver(std::uint64_t address, std::string& name) override;
    std::int32_t GetRemotePairedDriver(std::uint64_t address, bool& paired) override;
    std::int32_t GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) override;
    std::int32_t GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) override;

    std::int32_t RemotePairDriver(std::uint64_t address, std::int32_t method) override;
    std::int32_t RemoteUnpairDriver(std::uint64_t address, std::int32_t method) override;
    std::int32_t CreateConnectionDriver(std::int32_t kind,
                                        std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) override;
    std::int32_t CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& service,
                                        std::uint16_t& port) override;
    std::int32_t DestroySerialPortDriver(std::uint16_t port) override;
    std::int32_t EnumSerialPorts(std::vector<std::uint16_t>& ports) override;
    std::int32_t EnableService(std::uint64_t address, const zorCommon::zorGuid& service) override;
    std::int32_t DisableService(std::uint64_t address, const zorCommon::zorGuid& service) override;

    std::int32_t IoCapabilityReply(std::uint64_t address, std::int32_t authenticationRequirements,
                                   std::int32_t ioCapability, bool oobPresent) override;
    std::int32_t NumericComparisonReply(std::uint64_t address, std::uint32_t number, bool confirm) override;
    std::int32_t OobDataReply(std::uint64_t address, const zorBluetoothOobData& data) override;
    std::int32_t PasskeyReply(std::uint64_t address, std::uint32_t passkey) override;
    std::int32_t PinReply(std::uint64_t address, const std::string& pin) override;

private:
    // SDK callbacks, on the SDK's threads.
    static void OnStatus(std::uint32_t status);
    static void OnInquiryResult(const BtsdkEvent* event);
    static void OnInquiryComplete(const BtsdkEvent* event);
    static void OnPairingEvent(const BtsdkEvent* event);
    static void OnConnectionEvent(const BtsdkEvent* event);
    static void OnGattLinkEvent(const BtsdkEvent* event);
    // The process radio, read while holding the callback mutex (CallbackMutexName); null when
    // the radio is closing or closed.
    static CzorBlueSoleilRadio* ProcessRadio();
    static std::string CallbackMutexName();

    void Post(zorCommon::CzorMessage* message);
    void SdkThread();
    // Whether a device of this SDK type is reported by the running discovery.
    bool Reportable(std::uint32_t type) const;
    void ReportPairedDevices();
    std::int32_t DiscoveryMode(std::uint16_t bit, bool& set);
    std::int32_t ChangeDiscoveryMode(std::uint16_t bit, bool set);
    std::int32_t LmpInfo(BtsdkLmpInfo& info);
    void PairingThread(std::uint64_t address);

    std::shared_ptr<platform::Thread> sdkThread_;
    std::unique_ptr<zorSync::CzorManualResetEvent> sdkReady_;
    std::unique_ptr<zorSync::CzorManualResetEvent> sdkStop_;
    std::int32_t sdkStatus_ = 0;  // written by the SDK thread before it signals SDK-ready
    // 1 while a Low Energy discovery runs, 0 for a classic one.
    std::atomic<int> discoveryKind_{0};
    std::shared_ptr<platform::Thread> pairingThread_;
    // The device the pairing thread pairs, 0 when none does.
    std::atomic<BTDEVHDL> pairingDevice_{0};
    // What StartAuthentication registered, undone by StopAuthentication.
    std::vector<std::uint32_t> thirdPartyEvents_;
    std::vector<std::uint32_t> pairingEvents_;
    bool statusRegistered_ = false;
    // The SDK's connection under each serial port CreateSerialPort made.
    std::map<std::uint16_t, BTCONNHDL> serialPorts_;

    static std::atomic<CzorBlueSoleilRadio*> processRadio_;
};

}  // namespace zorBluetooth
