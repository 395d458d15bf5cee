/*
 * Implements a Bluetooth radio on top of the BLED112 device object device_. LoadLibraries opens
 * the port, InitApi resets the dongle's GAP state and leftover links, and StartAuthentication
 * hooks the radio's handlers to the device's events; StopAuthentication, UninitApi and
 * FreeLibraries undo these steps. Known remote devices live in devices_ under devicesLock_, and
 * the query methods answer from that list. Calls that need the dongle copy a connection or bond
 * handle under the lock, then talk to the dongle after releasing it. GATT client, beacon watcher
 * and advertiser connections are created here with the radio as their owner.
 */
#include "drivers/bled112/bled112_radio.h"

#include <algorithm>
#include <array>
#include <utility>

#include "drivers/bled112/bled112_advertiser_connection.h"
#include "drivers/bled112/bled112_beacon_watcher.h"
#include "drivers/bled112/bled112_gatt_client_connection.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "framework/bluetooth/manager.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

using zorSync::CzorLock;

namespace {

constexpr std::uint16_t kScanInterval = 0x00BD;  // 118.125 ms
constexpr std::uint16_t kScanWindow = 0x001D;    // 18.125 ms
constexpr std::uint16_t kAdvInterval = 160;      // 100 ms
constexpr std::uint8_t kAllAdvChannels = 7;
constexpr std::uint8_t kLeVersion = 6;
constexpr std::uint16_t kLeRevision = 1;
constexpr std::uint16_t kManufacturer = 71;

// What connection get_rssi answers for a handle without a link, and the HCI value for an RSSI that
// cannot be read.
constexpr std::int8_t kRssiNoLink = 0;
constexpr std::int8_t kRssiUnavailable = 127;

constexpr std::int32_t kDefaultMitm = 0;
constexpr std::int32_t kDefaultIoCapability = 4;

}  // namespace

CzorBled112Radio::CzorBled112Radio(CzorBluetoothManager* manager, std::string portName)
    : CzorBluetoothRadio(manager),
      apiName_("BLED112 (" + portName + ")"),
      name_(apiName_),
      device_(std::move(portName)) {}

CzorBled112Radio::~CzorBled112Radio() {
    // Unhooks every handler StartAuthentication installed, so no event reaches a destroyed radio.
    device_.RemoveSubscriber(this);
}

std::int32_t CzorBled112Radio::LoadLibraries() {
    return device_.Open(Manager()->MessageMode());
}

std::int32_t CzorBled112Radio::InitApi() {
    advertisers_.store(0);
    ResetDevices();
    // The port opens with one scan user, so this stops whatever GAP procedure an earlier user
    // of the dongle left running.
    ReleaseScan(false);

    // On failure this returns before freeConnections_ is touched, leaving it at 0 from
    // ResetDevices.
    const std::int32_t code = device_.SmSetOobData({});
    if (code != ZOR_ERR_SUCCESS) return code;
    std::uint8_t maximum = 0;
    std::int32_t result = device_.SystemGetConnections(maximum);
    if (result == ZOR_ERR_SUCCESS) {
        CzorLock hold(devicesLock_);
        freeConnections_ = maximum;
    }
    // The port is opened exclusively, so every link the dongle still holds belongs to a host
    // program that ended without closing it; the device behind it stops advertising until the
    // link ends. Handles that are not connected are refused, which is all right.
    for (std::uint8_t connection = 0; result == ZOR_ERR_SUCCESS && connection < maximum; ++connection)
        device_.ConnectionDisconnect(connection);
    // Each step runs only if every earlier one succeeded, so the first failure skips the rest.
    if (result == ZOR_ERR_SUCCESS) result = device_.SmSetBondableMode(1);
    if (result == ZOR_ERR_SUCCESS) result = device_.GapSetMode(0, 0);
    if (result == ZOR_ERR_SUCCESS) result = device_.GapSetScanParameters(kScanInterval, kScanWindow, 1);
    if (result == ZOR_ERR_SUCCESS) result = device_.GapSetAdvParameters(kAdvInterval, kAdvInterval, kAllAdvChannels);
    if (result != ZOR_ERR_SUCCESS) {
        CzorLock hold(devicesLock_);
        // After a failed setup no connection slot is offered.
        freeConnections_ = 0;
    }
    return result;
}

std::int32_t CzorBled112Radio::StartAuthentication() {
    device_.GapScanResponseEventHandler.Hook(this, &CzorBled112Radio::OnScanResponse);
    device_.ConStatusEventHandler.Hook(this, &CzorBled112Radio::OnConnectionStatus);
    device_.ConDisconnectEventHandler.Hook(this, &CzorBled112Radio::OnConnectionDisconnected);
    device_.SmBondingFailEventHandler.Hook(this, &CzorBled112Radio::OnBondingFail);
    device_.SmPasskeyDisplayEventHandler.Hook(this, &CzorBled112Radio::OnPasskeyDisplay);
    device_.SmPasskeyRequestEventHandler.Hook(this, &CzorBled112Radio::OnPasskeyRequest);
    device_.OnDisconnect.Hook(this, &CzorBled112Radio::OnPortDisconnect);
    return ZOR_ERR_SUCCESS;
}

void CzorBled112Radio::StopAuthentication() {
    device_.RemoveSubscriber(this);
}

void CzorBled112Radio::UninitApi() {
    ReleaseScan(true);
    advertisers_.store(0);
    ResetDevices();
}

void CzorBled112Radio::FreeLibraries() {
    // Skipped when the port is already closed, for example after a line failure has closed it.
    if (device_.IsOpen()) device_.Close(0);
}

void CzorBled112Radio::ResetDevices() {
    {
        // The two locks are taken one after the other and never nested.
        CzorLock hold(devicesLock_);
        freeConnections_ = 0;
        devices_.clear();
        undecided_.clear();
        counted_.reset();
    }
    CzorLock hold(foundLock_);
    found_.clear();
}

std::int32_t CzorBled112Radio::GetAddress(std::uint64_t& address) {
    return device_.SystemAddressGet(address);
}

std::int32_t CzorBled112Radio::GetConnectable(bool& connectable) {
    connectable = false;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::GetDiscoverable(bool& discoverable) {
    // Discoverable whenever at least one advertiser is counted.
    discoverable = advertisers_.load() > 0;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::GetHciVersion(std::uint8_t& version, std::uint16_t& revision) {
    version = kLeVersion;
    revision = kLeRevision;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::GetLmpVersion(std::uint8_t& version, std::uint16_t& subversion) {
    version = kLeVersion;
    subversion = kLeRevision;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::GetManufacturer(std::uint16_t& manufacturer) {
    manufacturer = kManufacturer;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::GetName(std::string& name) {
    name = name_;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::SetName(const std::string& name) {
    // An empty name is refused. The name is stored only here and is not sent to the dongle.
    if (name.empty()) return ZOR_ERR_INVALID_ARGUMENT;
    name_ = name;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) {
    addresses.clear();
    CzorLock hold(devicesLock_);
    for (const RemoteDevice& device : devices_)
        if (device.Bond != kNone) addresses.push_back(device.Address);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::EnumConnectedDevices(std::vector<std::uint64_t>& addresses) {
    addresses.clear();
    CzorLock hold(devicesLock_);
    for (const RemoteDevice& device : devices_)
        if (device.Connection != kNone) addresses.push_back(device.Address);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::GetRemoteAddressType(std::uint64_t address, std::int32_t& type) {
    type = AddressOther;
    CzorLock hold(devicesLock_);
    const RemoteDevice* device = FindDevice(address);
    if (!device) return ZOR_ERR_DEVICE_NOT_FOUND;
    type = device->AddressType;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) {
    type = DeviceUnknown;
    CzorLock hold(devicesLock_);
    if (!FindDevice(address)) return ZOR_ERR_DEVICE_NOT_FOUND;
    type = DeviceLowEnergy;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::GetRemoteNameDriver(std::uint64_t address, std::string& name) {
    name.clear();
    CzorLock hold(devicesLock_);
    const RemoteDevice* device = FindDevice(address);
    if (!device) return ZOR_ERR_DEVICE_NOT_FOUND;
    name = device->Name;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::GetRemotePairedDriver(std::uint64_t address, bool& paired) {
    paired = false;
    CzorLock hold(devicesLock_);
    const RemoteDevice* device = FindDevice(address);
    if (!device) return ZOR_ERR_DEVICE_NOT_FOUND;
    paired = device->Bond != kNone;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) {
    connected = false;
    CzorLock hold(devicesLock_);
    const RemoteDevice* device = FindDevice(address);
    if (!device) return ZOR_ERR_DEVICE_NOT_FOUND;
    connected = device->Connection != kNone;
    return ZOR_ERR_SUCCESS;
}

// The dongle is asked with the list unlocked, so that the reader thread, which takes the lock for
// every scan response and link event, can read the answer meanwhile.
std::int32_t CzorBled112Radio::GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) {
    rssi = 0;
    std::uint8_t connection = kNone;
    {
        CzorLock hold(devicesLock_);
        const RemoteDevice* device = FindDevice(address);
        if (!device) return ZOR_ERR_DEVICE_NOT_FOUND;
        // Without a link, the answer is the RSSI stored in the device entry, and the dongle is not
        // asked.
        if (device->Connection == kNone) {
            rssi = device->Rssi;
            return ZOR_ERR_SUCCESS;
        }
        connection = device->Connection;
    }
    // Preset so that every failure below leaves 127 in rssi.
    rssi = kRssiUnavailable;
    std::int8_t measured = 0;
    const std::int32_t code = device_.ConnectionGetRssi(connection, measured);
    if (code != ZOR_ERR_SUCCESS) return code;
    // The dongle's 0 means the handle has no link, and 127 means the value could not be read; both
    // become errors.
    if (measured == kRssiNoLink) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    if (measured == kRssiUnavailable) return ZOR_ERR_INVALID_ARGUMENT;
    rssi = measured;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::PasskeyReply(std::uint64_t address, std::uint32_t passkey) {
    std::uint8_t connection = kNone;
    {
        CzorLock hold(devicesLock_);
        const RemoteDevice* device = FindDevice(address);
        // A passkey can only go over a live link.
        if (!device || device->Connection == kNone) return ZOR_ERR_REMOTE_NOT_CONNECTED;
        connection = device->Connection;
    }
    return device_.SmPasskeyEntry(connection, passkey);
}

// LE bonding happens when a GATT client connects with protection.
std::int32_t CzorBled112Radio::RemotePairDriver(std::uint64_t, std::int32_t method) {
    return method == PairClassic ? ZOR_ERR_NOT_SUPPORTED : ZOR_ERR_BLED112_PAIRING_NOT_AVAILABLE;
}

std::int32_t CzorBled112Radio::RemoteUnpairDriver(std::uint64_t address, std::int32_t method) {
    if (method == PairClassic) return ZOR_ERR_FEATURE_NOT_AVAILABLE;
    std::uint8_t bond = kNone;
    {
        CzorLock hold(devicesLock_);
        const RemoteDevice* device = FindDevice(address);
        if (!device || device->Bond == kNone) return ZOR_ERR_NOT_FOUND;
        bond = device->Bond;
    }
    const std::int32_t code = device_.SmDeleteBonding(bond);
    if (code != ZOR_ERR_SUCCESS) return code;
    CzorLock hold(devicesLock_);
    // The list was unlocked during the dongle call, so the entry is looked up again and cleared
    // only if it still holds the same bond handle.
    if (RemoteDevice* device = FindDevice(address); device && device->Bond == bond) device->Bond = kNone;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Radio::CreateConnectionDriver(
    std::int32_t kind, std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) {
    // Reset first, so an unsupported kind leaves the pointer null.
    connection.reset();
    switch (kind) {
    case ConnGattClient:
        connection = std::make_unique<CzorBled112GattClientConnection>(this);
        break;
    case ConnLeBeaconWatcher:
        connection = std::make_unique<CzorBled112LeBeaconWatcher>(this);
        break;
    case ConnLeAdvertiser:
        connection = std::make_unique<CzorBled112LeAdvertiserConnection>(this);
        break;
    default:
        return ZOR_ERR_FEATURE_NOT_SUPPORTED;
    }
    return ZOR_ERR_SUCCESS;
}

std::uint8_t CzorBled112Radio::FreeConnections() {
    CzorLock hold(devicesLock_);
    return freeConnections_;
}

std::optional<std::int32_t> CzorBled112Radio::RemoteAddressType(std::uint64_t address) {
    CzorLock hold(devicesLock_);
    const RemoteDevice* device = FindDevice(address);
    return device ? std::optional(device->AddressType) : std::nullopt;
}

bool CzorBled112Radio::IsRemoteConnected(std::uint64_t address) {
    CzorLock hold(devicesLock_);
    const RemoteDevice* device = FindDevice(address);
    return device && device->Connection != kNone;
}

void CzorBled112Radio::GetPairingParameters(std::uint64_t address, std::int32_t& mitm, std::int32_t& ioCapability,
                                            bool& oobPresent) {
    mitm = kDefaultMitm;
    ioCapability = kDefaultIoCapability;
    oobPresent = false;
    // The defaults stand unless DoIoCapabilityRequest changes them.
    DoIoCapabilityRequest(address, mitm, ioCapability, oobPresent);
}

// Linear search. The pointer stays valid only while devicesLock_ is held, because devices_ may be
// cleared or reallocated.
CzorBled112Radio::RemoteDevice* CzorBled112Radio::FindDevice(std::uint64_t address) {
    const auto found =
        std::ranges::find_if(devices_, [address](const RemoteDevice& device) { return device.Address == address; });
    return found == devices_.end() ? nullptr : &*found;
}

// Returns the first device whose connection handle matches.
CzorBled112Radio::RemoteDevice* CzorBled112Radio::FindConnection(std::uint8_t connection) {
    const auto found = std::ranges::find_if(
        devices_, [connection](const RemoteDevice& device) { return device.Connection == connection; });
    return found == devices_.end() ? nullptr : &*found;
}

}  // namespace zorBluetooth
