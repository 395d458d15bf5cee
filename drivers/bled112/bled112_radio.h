#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/bled112/bled112_device.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/critical_section.h"
#include "framework/common/sync_event.h"
#include "framework/common/sync_thread.h"

namespace zorCommon {
class CzorHardwareChangeMessage;
}

namespace zorBluetooth {

// The radio of one BLED112 dongle. It keeps the Low Energy devices the dongle has seen or
// connected, runs discoveries with GAP scans, tells its own connections from those a remote
// device opens on its own, and follows the dongle as it is unplugged and plugged in again.
//
// The dongle's events reach it on the port's reader thread; the radio's operations run on the
// owner thread. The public members below serve the radio's connections from their own threads
// and take none of the radio base's locks.
class CzorBled112Radio : public CzorBluetoothRadio {
public:
    CzorBled112Radio(CzorBluetoothManager* manager, std::string portName);
    ~CzorBled112Radio() override;

    CzorBled112Device& Device() noexcept { return device_; }

    std::uint8_t FreeConnections();
    // The address type (zorAddressType) of a device seen before; none when unknown.
    std::optional<std::int32_t> RemoteAddressType(std::uint64_t address);
    bool IsRemoteConnected(std::uint64_t address);
    // Owner thread: MITM requirement, IO capability and OOB flag for a link to `address`, as the
    // manager's IO-capability handlers leave them (preset 0, 4, false).
    void GetPairingParameters(std::uint64_t address, std::int32_t& mitm, std::int32_t& ioCapability, bool& oobPresent);

    // Bracket gap connect_direct: a connection that completes meanwhile under a handle the radio
    // does not know yet is held until the connect tells whose it is. `connection` is 0xFF when
    // the connect gave none.
    void BeginOwnConnect();
    void EndOwnConnect(std::uint8_t connection);
    void RemoveOwnConnection(std::uint8_t connection);

    // Scans again if a discovery runs; the dongle stops scanning when a link comes up.
    void ResumeScan();

    // The dongle scans while a discovery or a beacon watcher holds a reference; the count is kept by
    // the device object under its command lock. A failed end_procedure leaves the count at 1 when
    // `restoreOnFailure`.
    std::int32_t AcquireScan();
    std::int32_t ReleaseScan(bool restoreOnFailure);

    // Advertisers running; the radio is discoverable while there is one.
    void CountAdvertiser(std::int32_t change) { advertisers_.fetch_add(change); }
    // Owner thread: the name SetName gave, empty until then.
    const std::string& LocalName() const noexcept { return name_; }

    std::int32_t GetApiKind() override { return ApiBled112; }
    void GetApiName(std::string& name) override { name = apiName_; }

protected:
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;

    std::int32_t InitApi() override;
    std::int32_t LoadLibraries() override;
    std::int32_t StartAuthentication() override;
    void UninitApi() override;
    void FreeLibraries() override;
    void StopAuthentication() override;
    std::int32_t GetAddress(std::uint64_t& address) override;
    std::int32_t GetConnectable(bool& connectable) override;
    std::int32_t GetDiscoverable(bool& discoverable) override;
    std::int32_t GetHciVersion(std::uint8_t& version, std::uint16_t& revision) override;
    std::int32_t GetLmpVersion(std::uint8_t& version, std::uint16_t& subversion) override;
    std::int32_t GetManufacturer(std::uint16_t& manufacturer) override;
    std::int32_t GetName(std::string& name) override;
    std::int32_t SetName(const std::string& name) override;
    std::int32_t DiscoverLe(std::uint8_t timeoutSeconds) override;
    std::int32_t TerminateDiscovery() override;
    std::int32_t EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) override;
    std::int32_t EnumConnectedDevices(std::vector<std::uint64_t>& addresses) override;
    std::int32_t GetRemoteAddressType(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteNameDriver(std::uint64_t address, std::string& name) override;
    std::int32_t GetRemotePairedDriver(std::uint64_t address, bool& paired) override;
    std::int32_t GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) override;
    std::int32_t GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) override;
    std::int32_t PasskeyReply(std::uint64_t address, std::uint32_t passkey) override;
    std::int32_t RemotePairDriver(std::uint64_t address, std::int32_t method) override;
    std::int32_t RemoteUnpairDriver(std::uint64_t address, std::int32_t method) override;
    std::int32_t CreateConnectionDriver(std::int32_t kind,
                                        std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) override;
    bool IsAvailableDriver() override { return device_.IsOpen(); }
    // A dongle is a Low Energy radio whatever it reports.
    bool IsLeCapableDriver() override { return true; }

private:
    static constexpr std::uint8_t kNone = 0xFF;

    struct RemoteDevice {
        std::uint64_t Address;
        std::int32_t AddressType;
        std::uint8_t Bond;  // kNone: not bonded
        std::string Name;
        std::int8_t Rssi;
        std::uint8_t Connection;  // kNone: not connected
    };
    // A link that came up under a handle the radio cannot place yet.
    struct Completion {
        std::uint8_t Connection;
        std::uint64_t Address;
        std::int32_t AddressType;
        std::uint8_t Bond;
    };

    // Device list; hold devicesLock_.
    RemoteDevice* FindDevice(std::uint64_t address);
    RemoteDevice* FindConnection(std::uint8_t connection);
    bool IsOwn(std::uint8_t connection) const;
    void CountOwnLink(const Completion& link);
    void ResetDevices();

    // Ends a running discovery: stops its thread and releases the scan.
    void FinishDiscovery();
    void DiscoveryThread(zorSync::CzorManualResetEvent* stop, std::uint32_t milliseconds);

    void Post(zorCommon::CzorMessage* message);
    void PostAddressOf(std::uint8_t connection, const auto& makeMessage);
    void PostLinkCompleted(std::uint8_t connection, bool foreign);
    void LinkCompleted(std::uint8_t connection, bool foreign);
    void HardwareChanged(const zorCommon::CzorHardwareChangeMessage& change);

    // The dongle's events, on the reader thread.
    void OnScanResponse(CzorBled112Device*, std::uint64_t address, std::int32_t addressType, std::uint8_t bond,
                        std::span<const std::uint8_t> data, std::uint8_t packetType, std::int8_t rssi);
    void OnConnectionStatus(CzorBled112Device*, std::uint8_t connection, std::uint64_t address,
                            std::int32_t addressType, std::uint8_t bonding, std::uint16_t interval, std::uint8_t flags,
                            std::uint16_t latency, std::uint16_t timeout);
    void OnConnectionDisconnected(CzorBled112Device*, std::uint8_t connection);
    void OnBondingFail(CzorBled112Device*, std::uint8_t connection, std::int32_t result);
    void OnPasskeyDisplay(CzorBled112Device*, std::uint8_t connection, std::uint32_t passkey);
    void OnPasskeyRequest(CzorBled112Device*, std::uint8_t connection);
    // The port closed; on the thread that delivers the port's messages.
    void OnPortDisconnect(CzorBled112Port*, std::int32_t reason);

    const std::string apiName_;
    std::string name_;
    std::atomic<std::int32_t> advertisers_{0};

    zorSync::CzorCriticalSection devicesLock_;  // guards the fields up to counted_
    std::vector<RemoteDevice> devices_;
    std::uint8_t freeConnections_ = 0;
    std::vector<std::uint8_t> ownConnections_;
    int pendingConnects_ = 0;
    std::vector<Completion> undecided_;
    // Links counted against the free connections, so that only those give one back.
    std::bitset<256> counted_;

    zorSync::CzorCriticalSection foundLock_;
    std::vector<std::uint64_t> found_;

    std::mutex discoveryLock_;  // guards the discovery's stop event and thread
    std::unique_ptr<zorSync::CzorManualResetEvent> discoveryStop_;
    std::unique_ptr<zorSync::CzorThread> discoveryThread_;
    std::atomic<bool> discovering_{false};

    // Last: the reader thread calls into the radio until the device object is closed.
    CzorBled112Device device_;
};

}  // namespace zorBluetooth
