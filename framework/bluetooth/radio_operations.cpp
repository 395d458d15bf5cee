/*
 * The public CzorBluetoothRadio calls, which check their inputs and the radio's state before
 * reaching the *Driver virtuals. Each call that has an out-parameter resets it first, so any early
 * return leaves it at zero, false, empty or DeviceUnknown. CheckUsable requires the radio to be
 * opened and the driver to report it available. Discover, RemotePair and the serial-port calls
 * also record state (discovering_, pairing_, serialPorts_) that the message handlers read later.
 * LE work goes through AllowsLeOperations, which weighs the driver's claim against the
 * controller's HCI version.
 */
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/result_codes.h"

// The public operations: arguments first, then under the lock the radio's state, then the driver.
namespace zorBluetooth {

namespace {

constexpr std::uint8_t kLeHciVersion = 6;  // Bluetooth 4.0
// Discovery timeouts run from 2 to 61 seconds inclusive; for example, 1 is too short and 62 is too
// long.
constexpr std::uint8_t kShortestDiscovery = 2;
constexpr std::uint8_t kLongestDiscovery = 61;

}  // namespace

// Callers hold lock_. opened_ is tested first, so a closed radio reports not-opened without asking
// the driver.
std::int32_t CzorBluetoothRadio::CheckUsable() {
    if (!opened_) return ZOR_ERR_RADIO_NOT_OPENED;
    if (!IsAvailableDriver()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    return ZOR_ERR_SUCCESS;
}

// A failed version read counts as no LE. For example, version 6 gives true and version 5 gives
// false.
bool CzorBluetoothRadio::HasLeSupport() {
    std::uint8_t version = 0;
    std::uint16_t revision = 0;
    return GetHciVersion(version, revision) == ZOR_ERR_SUCCESS && version >= kLeHciVersion;
}

// A driver that says yes may still sit on a controller older than Bluetooth 4.0; one that cannot
// read its controller's version keeps its word.
bool CzorBluetoothRadio::AllowsLeOperations() {
    // For example, a driver that says yes gives true when the version read fails, false when it
    // reads 5, and true when it reads 6.
    if (!IsLeCapableDriver()) return false;
    std::uint8_t version = 0;
    std::uint16_t revision = 0;
    return GetHciVersion(version, revision) != ZOR_ERR_SUCCESS || version >= kLeHciVersion;
}

std::int32_t CzorBluetoothRadio::Discover(std::uint8_t timeoutSeconds, bool lowEnergy, bool reportPaired) {
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    if (discovering_) return ZOR_ERR_DISCOVERY_RUNNING;
    if (!receiver_.IsOpened()) return ZOR_ERR_RADIO_RECEIVER_NOT_OPENED;
    if (timeoutSeconds < kShortestDiscovery) return ZOR_ERR_DISCOVERY_TIMEOUT_TOO_SHORT;
    if (timeoutSeconds > kLongestDiscovery) return ZOR_ERR_DISCOVERY_TIMEOUT_TOO_LONG;

    // earlyFound_ is cleared here so that addresses left over from an earlier discovery are not
    // replayed by the next started message.
    discoveryStarted_ = false;
    earlyFound_.clear();
    reportPaired_.store(reportPaired, std::memory_order_relaxed);
    std::int32_t result = ZOR_ERR_SUCCESS;
    if (lowEnergy) {
        // This refusal comes after every common check and leaves discovering_ false.
        if (!AllowsLeOperations()) return ZOR_ERR_LE_NOT_SUPPORTED;
        leDiscovery_ = true;
        result = DiscoverLe(timeoutSeconds);
    } else {
        leDiscovery_ = false;
        result = DiscoverClassic(timeoutSeconds);
    }
    // A driver failure leaves discovering_ false, so the handlers accept no started or found
    // messages for this attempt.
    if (result != ZOR_ERR_SUCCESS) {
        leDiscovery_ = false;
        return result;
    }

    // Set while lock_ is still held, so the started message, once handled, finds discovering_
    // true.
    discovering_ = true;
    auto* started = new CzorBluetoothDiscoveringStartedMessage(GetApiKind());
    result = receiver_.Post(started);
    started->Release();
    if (result != ZOR_ERR_SUCCESS) {
        // Without the started message the driver's reports would wait for it for ever.
        TerminateDiscovery();
        discovering_ = leDiscovery_ = false;
    }
    return result;
}

std::int32_t CzorBluetoothRadio::EnumPairedDevices(std::vector<std::uint64_t>& addresses) {
    // Cleared before the lock and the state check, so a failed call returns an empty list.
    addresses.clear();
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    return EnumPairedDevicesDriver(addresses);
}

std::int32_t CzorBluetoothRadio::EnumRemoteServices(std::uint64_t address, const zorCommon::zorGuid* service,
                                                    std::vector<zorBluetoothService>& services) {
    services.clear();
    // Address 0 is rejected before lock_ is taken.
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    // A device whose type cannot be told is asked all the same.
    std::int32_t type = DeviceUnknown;
    GetRemoteDeviceTypeDriver(address, type);
    // Only a device the driver identifies as LE-only is refused; every other type, including
    // unknown, goes on to the driver.
    if (type == DeviceLowEnergy) return ZOR_ERR_WRONG_DEVICE_TYPE;
    return EnumRemoteServicesDriver(address, service, services);
}

std::int32_t CzorBluetoothRadio::GetRemoteDeviceType(std::uint64_t address, std::int32_t& type) {
    type = DeviceUnknown;
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    return GetRemoteDeviceTypeDriver(address, type);
}

std::int32_t CzorBluetoothRadio::GetRemoteName(std::uint64_t address, std::string& name) {
    name.clear();
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    return GetRemoteNameDriver(address, name);
}

std::int32_t CzorBluetoothRadio::GetRemotePaired(std::uint64_t address, bool& paired) {
    paired = false;
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    return GetRemotePairedDriver(address, paired);
}

std::int32_t CzorBluetoothRadio::GetRemoteConnectedStatus(std::uint64_t address, bool& connected) {
    connected = false;
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    return GetRemoteConnectedStatusDriver(address, connected);
}

std::int32_t CzorBluetoothRadio::GetRemoteRssi(std::uint64_t address, std::int8_t& rssi) {
    rssi = 0;
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    return GetRemoteRssiDriver(address, rssi);
}

std::int32_t CzorBluetoothRadio::RemotePair(std::uint64_t address, std::int32_t method) {
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    // Only one pairing runs at a time per radio, until AuthenticationCompletedMessage sees the
    // completion for pairingAddress_.
    if (pairing_) return ZOR_ERR_PAIRING_IN_PROGRESS;
    const std::int32_t result = RemotePairDriver(address, method);
    // The pairing state is recorded only when the driver accepts the request, so a failed start
    // does not block the next one.
    if (result == ZOR_ERR_SUCCESS) {
        pairing_ = true;
        pairingAddress_ = address;
    }
    return result;
}

std::int32_t CzorBluetoothRadio::RemoteUnpair(std::uint64_t address, std::int32_t method, bool force) {
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    // Unpairing is refused only for the device currently being paired; other addresses go ahead.
    if (pairing_ && pairingAddress_ == address) return ZOR_ERR_PAIRING_IN_PROGRESS;
    // With force the paired check is skipped, so the unpair request reaches the driver even when
    // the device does not read as paired.
    if (!force) {
        bool paired = false;
        if (const std::int32_t result = GetRemotePairedDriver(address, paired); result != ZOR_ERR_SUCCESS)
            return result;
        // A device the driver reports as not paired gives NOT_FOUND, and RemoteUnpairDriver is not
        // called.
        if (!paired) return ZOR_ERR_NOT_FOUND;
    }
    return RemoteUnpairDriver(address, method);
}

std::int32_t CzorBluetoothRadio::CreateSerialPort(std::uint64_t address, const zorCommon::zorGuid& service,
                                                  std::uint16_t& port) {
    port = 0;
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    const std::int32_t result = CreateSerialPortDriver(address, service, port);
    // serialPorts_ records only the ports created through this radio.
    if (result == ZOR_ERR_SUCCESS) serialPorts_.push_back(port);
    return result;
}

std::int32_t CzorBluetoothRadio::DestroySerialPort(std::uint16_t port) {
    if (port == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    const std::int32_t result = DestroySerialPortDriver(port);
    // std::erase removes every entry equal to port; a port that was never recorded leaves the list
    // unchanged.
    if (result == ZOR_ERR_SUCCESS) std::erase(serialPorts_, port);
    return result;
}

std::int32_t CzorBluetoothRadio::EnableRemoteService(std::uint64_t address, const zorCommon::zorGuid& service) {
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    return EnableService(address, service);
}

std::int32_t CzorBluetoothRadio::DisableRemoteService(std::uint64_t address, const zorCommon::zorGuid& service) {
    if (address == 0) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    return DisableService(address, service);
}

std::int32_t CzorBluetoothRadio::CreateConnection(std::int32_t kind,
                                                  std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) {
    connection.reset();
    zorSync::CzorLock guard(lock_);
    if (const std::int32_t result = CheckUsable(); result != ZOR_ERR_SUCCESS) return result;
    // Connection kinds from ConnGattClient to ConnLeAdvertiser inclusive are treated as LE, so
    // this relies on those kinds being contiguous in their enumeration.
    if (kind >= ConnGattClient && kind <= ConnLeAdvertiser && !AllowsLeOperations()) return ZOR_ERR_LE_NOT_SUPPORTED;
    if (!receiver_.IsOpened()) return ZOR_ERR_RADIO_RECEIVER_NOT_OPENED;
    return CreateConnectionDriver(kind, connection);
}

// Short-circuit evaluation means a closed radio returns false without calling into the driver.
bool CzorBluetoothRadio::IsLeCapable() {
    zorSync::CzorLock guard(lock_);
    return opened_ && IsAvailableDriver() && IsLeCapableDriver();
}

bool CzorBluetoothRadio::IsAvailable() {
    zorSync::CzorLock guard(lock_);
    return opened_ && IsAvailableDriver();
}

bool CzorBluetoothRadio::IsOpened() {
    zorSync::CzorLock guard(lock_);
    return opened_;
}

}  // namespace zorBluetooth
