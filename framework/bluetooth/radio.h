#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/bluetooth/bluetooth_message.h"
#include "framework/bluetooth/gatt_types.h"
#include "framework/bluetooth/radio_types.h"
#include "framework/common/critical_section.h"
#include "framework/common/guid.h"
#include "framework/common/message_receiver.h"
#include "framework/common/sync_event.h"
#include "framework/common/sync_mutex.h"
#include "framework/communication/custom_connection.h"

namespace zorBluetooth {

class CzorBluetoothManager;

// One Bluetooth stack, or one dongle, behind the interface every stack shares. The base owns the
// open and close protocol, the checks before every driver call, discovery and pairing
// bookkeeping and the connections made on the radio; a driver (README.md) supplies the operations
// its stack does and reports by posting messages to Receiver() from its own threads, never by
// calling back. Those threads never call the public operations or Hold: the owner thread may hold
// the radio's lock while it waits for a driver thread to end.
//
// Driver operations whose name a public operation already carries end in "Driver".
class CzorBluetoothRadio {
public:
    // Throws zorEInvalidArgument without a manager.
    explicit CzorBluetoothRadio(CzorBluetoothManager* manager);
    CzorBluetoothRadio(const CzorBluetoothRadio&) = delete;
    CzorBluetoothRadio& operator=(const CzorBluetoothRadio&) = delete;

    // The manager opens and closes its radios; a radio is opened once and closed once.
    std::int32_t Open();
    std::int32_t Close();

    // Timeout 2 to 61 seconds. Found devices and the completion arrive as manager events.
    std::int32_t Discover(std::uint8_t timeoutSeconds, bool lowEnergy, bool reportPaired = false);
    std::int32_t EnumPairedDevices(std::vector<std::uint64_t>& addresses);
    // Classic devices only; a null service asks for every service.
    std::int32_t EnumRemoteServices(std::uint64_t address, const zorCommon::zorGuid* service,
                                    std::vector<zorBluetoothService>& services);
    std::int32_t GetRemoteDeviceType(std::uint64_t address, std::int32_t& type);
    std::int32_t GetRemoteName(std::uint64_t address, std::string& name);
    std::int32_t GetRemotePaired(std::uint64_t address, bool& paired);
    std::int32_t GetRemoteConnectedStatus(std::uint64_t address, bool& connected);
    std::int32_t GetRemoteRssi(std::uint64_t address, std::int8_t& rssi);
    // The outcome arrives as OnAuthenticationCompleted.
    std::int32_t RemotePair(std::uint64_t address, std::int32_t method);
    // Unless forced, only a paired device may be unpaired.
    std::int32_t RemoteUnpair(std::uint64_t address, std::int32_t method, bool force);
    // Ports still present when the radio closes are destroyed then.
    std::int32_t CreateSerialPort(std::uint64_t address, const zorCommon::zorGuid& service, std::uint16_t& port);
    std::int32_t DestroySerialPort(std::uint16_t port);
    // Asks the stack to connect one service of a remote device, or to let it go again; the
    // stack's answer may come later, in what the service brings.
    std::int32_t EnableRemoteService(std::uint64_t address, const zorCommon::zorGuid& service);
    std::int32_t DisableRemoteService(std::uint64_t address, const zorCommon::zorGuid& service);
    // The caller owns the connection; kinds 2 to 5 need Low Energy.
    std::int32_t CreateConnection(std::int32_t kind,
                                  std::unique_ptr<zorCommunication::CzorCustomConnection>& connection);

    // Open, usable and, as its driver says, able to do Low Energy.
    bool IsLeCapable();
    bool IsAvailable();
    bool IsOpened();

    CzorBluetoothManager* Manager() const noexcept { return manager_; }

    // The owner of a connection registers it once its Connect succeeded and removes it when the
    // link is gone; a closing radio waits for its list to empty. Holding the radio's lock from
    // CreateConnection to AddConnection keeps a closing radio from missing the new connection.
    [[nodiscard]] zorSync::CzorLock Hold() { return zorSync::CzorLock(lock_); }
    void AddConnection(zorCommunication::CzorCustomConnection* connection);
    void RemoveConnection(zorCommunication::CzorCustomConnection* connection);

protected:
    // Turns the driver's messages into events; a driver that handles more chains to this one.
    virtual void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message);

    // Each raises the manager's event of the same name with this radio as the radio argument.
    virtual void DoAuthenticationCompleted(std::uint64_t address, std::int32_t error);
    virtual void DoConfirm(std::uint64_t address, bool& confirm);
    virtual void DoDeviceFound(std::uint64_t address);
    virtual void DoDiscoveringCompleted(std::int32_t error);
    virtual void DoDiscoveringStarted();
    virtual void DoIoCapabilityRequest(std::uint64_t address, std::int32_t& authenticationRequirements,
                                       std::int32_t& ioCapability, bool& oobPresent);
    virtual void DoNumericComparison(std::uint64_t address, std::uint32_t number, bool& confirm);
    virtual void DoOobDataRequest(std::uint64_t address, zorBluetoothOobData& data);
    virtual void DoPasskeyNotification(std::uint64_t address, std::uint32_t passkey);
    virtual void DoPasskeyRequest(std::uint64_t address, std::uint32_t& passkey);
    virtual void DoPinRequest(std::uint64_t address, std::string& pin);
    virtual void DoProtectionLevelRequest(std::uint64_t address, zorGattProtectionLevel& level);
    virtual void DoStatusChanged();

    // The driver. Open runs SetInstance, LoadLibraries, LoadApi, InitApi and StartAuthentication;
    // the undo operations run on failure and on Close. Every other operation is called with the
    // radio's lock held and only while the radio is open. StartAuthentication registers for
    // pairing only while the manager's HandlePairing() is true.
    //
    // A driver overrides only what its stack does (README.md): here the open and close steps do
    // nothing, and every other operation clears its outputs and answers ZOR_ERR_NOT_SUPPORTED.
    virtual std::int32_t LoadApi();
    virtual std::int32_t InitApi();
    virtual std::int32_t LoadLibraries();
    virtual std::int32_t StartAuthentication();
    virtual std::int32_t SetInstance();
    virtual void UnloadApi();
    virtual void ClearInstance();
    virtual void StopThreads();
    virtual void UninitApi();
    virtual void FreeLibraries();
    virtual void StopAuthentication();
    virtual std::int32_t GetAddress(std::uint64_t& address);
    virtual std::int32_t GetCod(std::uint32_t& cod);
    virtual std::int32_t GetConnectable(bool& connectable);
    virtual std::int32_t GetDiscoverable(bool& discoverable);
    // Bluetooth 4.0 (HCI version 6) is what Discover and CreateConnection ask of a Low Energy radio.
    virtual std::int32_t GetHciVersion(std::uint8_t& version, std::uint16_t& revision);
    virtual std::int32_t GetLmpVersion(std::uint8_t& version, std::uint16_t& subversion);
    virtual std::int32_t GetManufacturer(std::uint16_t& manufacturer);
    virtual std::int32_t GetName(std::string& name);
    // 0x2A1044 restores the stack's default.
    virtual std::int32_t SetCod(std::uint32_t cod);
    virtual std::int32_t SetConnectable(bool connectable);
    virtual std::int32_t SetDiscoverable(bool discoverable);
    virtual std::int32_t SetName(const std::string& name);
    virtual std::int32_t TurnOn();
    virtual std::int32_t TurnOff();
    // Post the found devices and then the completion; the base posts the started message.
    virtual std::int32_t DiscoverClassic(std::uint8_t timeoutSeconds);
    virtual std::int32_t DiscoverLe(std::uint8_t timeoutSeconds);
    virtual std::int32_t TerminateDiscovery();
    virtual std::int32_t EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses);
    virtual std::int32_t EnumConnectedDevices(std::vector<std::uint64_t>& addresses);
    virtual std::int32_t EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* service,
                                                  std::vector<zorBluetoothService>& services);
    virtual std::int32_t GetRemoteInRange(std::uint64_t address, bool& inRange);
    virtual std::int32_t RemoteDisconnect(std::uint64_t address);
    virtual std::int32_t GetRemoteAddressType(std::uint64_t address, std::int32_t& type);
    virtual std::int32_t GetRemoteCod(std::uint64_t address, std::uint32_t& cod);
    virtual std::int32_t GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type);
    virtual std::int32_t GetRemoteNameDriver(std::uint64_t address, std::string& name);
    virtual std::int32_t GetRemotePairedDriver(std::uint64_t address, bool& paired);
    virtual std::int32_t GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected);
    virtual std::int32_t GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi);
    virtual std::int32_t ConfirmReply(std::uint64_t address, bool confirm);
    virtual std::int32_t IoCapabilityReply(std::uint64_t address, std::int32_t authenticationRequirements,
                                           std::int32_t ioCapability, bool oobPresent);
    virtual std::int32_t NumericComparisonReply(std::uint64_t address, std::uint32_t number, bool confirm);
    virtual std::int32_t OobDataReply(std::uint64_t address, const zorBluetoothOobData& data);
    virtual std::int32_t PasskeyReply(std::uint64_t address, std::uint32_t passkey);
    virtual std::int32_t PinReply(std::uint64_t address, const std::string& pin);
    virtual std::int32_t ProtectionLevelReply(std::uint64_t address, zorGattProtectionLevel level);
    // ZOR_ERR_AUTHENTICATION_NOT_STARTED while the manager's HandlePairing() is false.
    virtual std::int32_t RemotePairDriver(std::uint64_t address, std::int32_t method);
    virtual std::int32_t RemoteUnpairDriver(std::uint64_t address, std::int32_t method);
    virtual std::int32_t GetSimplePairingSupported(bool& supported);
    virtual std::int32_t SetSimplePairingMode(bool enabled);
    virtual std::int32_t CreateConnectionDriver(std::int32_t kind,
                                                std::unique_ptr<zorCommunication::CzorCustomConnection>& connection);
    virtual std::int32_t CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& service,
                                                std::uint16_t& port);
    virtual std::int32_t DestroySerialPortDriver(std::uint16_t port);
    virtual std::int32_t EnumSerialPorts(std::vector<std::uint16_t>& ports);
    virtual std::int32_t EnumInstalledServices(std::uint64_t address, std::vector<zorCommon::zorGuid>& services);
    virtual std::int32_t EnableService(std::uint64_t address, const zorCommon::zorGuid& service);
    virtual std::int32_t DisableService(std::uint64_t address, const zorCommon::zorGuid& service);

public:
    virtual std::int32_t GetApiKind() = 0;
    // "Microsoft", "BlueSoleil", "Toshiba", or a dongle's name, which contains its port name.
    virtual void GetApiName(std::string& name) = 0;

protected:
    // True while the stack's hardware is usable.
    virtual bool IsAvailableDriver() = 0;
    // A second status flag whose changes are reported like changes of availability; false here.
    virtual bool GetStatus2();
    // Whether the usable radio can do Low Energy, as its stack knows: here, HCI version 6 or later.
    virtual bool IsLeCapableDriver();

public:
    // The driver is gone by the time this runs, so a radio is closed before it is destroyed (the
    // manager does).
    virtual ~CzorBluetoothRadio();

protected:
    zorCommon::CzorMessageReceiver& Receiver() noexcept { return receiver_; }
    // What the running discovery was asked about paired devices; safe from driver threads.
    bool ReportPaired() const noexcept { return reportPaired_.load(std::memory_order_relaxed); }

private:
    std::int32_t StartDriver();
    std::int32_t CheckUsable();
    bool HasLeSupport();
    // The driver's word, held against the HCI version wherever the driver reports one.
    bool AllowsLeOperations();
    void DestroySerialPorts();
    void TellConnections(std::int32_t reason);
    void WaitForConnections();
    void StatusChangedMessage();
    void DiscoveringStartedMessage();
    void DiscoveringCompletedMessage(zorCommon::CzorMessage* message, std::int32_t result);
    void DeviceFoundMessage(std::uint64_t address);
    void PairingQuestion(const CzorBluetoothRemoteDeviceMessage& question);
    void AuthenticationCompletedMessage(std::uint64_t address, std::int32_t result);

    bool available_ = false;
    zorSync::CzorCriticalSection lock_;
    bool discovering_ = false;
    std::atomic<bool> reportPaired_{false};
    bool discoveryStarted_ = false;
    std::unique_ptr<zorSync::CzorMutex> processMutex_;
    bool leDiscovery_ = false;
    CzorBluetoothManager* const manager_;
    std::uint64_t pairingAddress_ = 0;
    bool pairing_ = false;
    bool opened_ = false;
    bool status2_ = false;
    zorCommon::CzorMessageReceiver receiver_;
    std::unordered_set<std::uint64_t> foundDevices_;
    // Reports that came before the started message, in order.
    std::vector<std::uint64_t> earlyFound_;
    std::vector<zorCommunication::CzorCustomConnection*> connections_;
    std::vector<std::uint16_t> serialPorts_;
    // Wakes a closing radio as soon as a connection goes.
    zorSync::CzorAutoResetEvent connectionGone_;
};

}  // namespace zorBluetooth
