/*
 * Gives each CzorBluetoothRadio driver operation a base behaviour that a stack's subclass replaces
 * only where its stack can do better. Each query resets its out-parameters to a neutral value
 * (zero, empty, false, or the AddressOther or DeviceUnknown enumerator) before it fails. A caller
 * that ignores the result therefore reads a defined value, not whatever it passed in.
 * IsLeCapableDriver is the one default that asks anything of the radio, and it does so through
 * HasLeSupport and GetHciVersion.
 */
#include "framework/bluetooth/radio.h"
#include "framework/common/result_codes.h"

// What a radio answers for the driver operations its stack does not override: the open and close
// steps do nothing; every other operation clears its outputs and is not supported.
namespace zorBluetooth {

// Returns success, so a stack that has no such step does not need to override it; the other set-up
// steps below do the same.
std::int32_t CzorBluetoothRadio::LoadApi() {
    return ZOR_ERR_SUCCESS;
}
std::int32_t CzorBluetoothRadio::InitApi() {
    return ZOR_ERR_SUCCESS;
}
std::int32_t CzorBluetoothRadio::LoadLibraries() {
    return ZOR_ERR_SUCCESS;
}
std::int32_t CzorBluetoothRadio::StartAuthentication() {
    return ZOR_ERR_SUCCESS;
}
std::int32_t CzorBluetoothRadio::SetInstance() {
    return ZOR_ERR_SUCCESS;
}
// The tear-down steps return nothing and cannot report a failure, so an override has to deal with
// its own errors.
void CzorBluetoothRadio::UnloadApi() {}
void CzorBluetoothRadio::ClearInstance() {}
void CzorBluetoothRadio::StopThreads() {}
void CzorBluetoothRadio::UninitApi() {}
void CzorBluetoothRadio::FreeLibraries() {}
void CzorBluetoothRadio::StopAuthentication() {}

// StatusChangedMessage compares this with status2_, so a stack that keeps this default never
// raises a status change through this value.
bool CzorBluetoothRadio::GetStatus2() {
    return false;
}

// Decided by the controller's HCI version. With the default GetHciVersion below, HasLeSupport sees
// not-supported and this returns false, and AllowsLeOperations then refuses every LE discovery and
// connection.
bool CzorBluetoothRadio::IsLeCapableDriver() {
    return HasLeSupport();
}

// Zero is the cleared address; the public operations reject address 0 as an invalid argument, so
// it never names a real device.
std::int32_t CzorBluetoothRadio::GetAddress(std::uint64_t& address) {
    address = 0;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::GetCod(std::uint32_t& cod) {
    cod = 0;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::GetConnectable(bool& connectable) {
    connectable = false;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::GetDiscoverable(bool& discoverable) {
    discoverable = false;
    return ZOR_ERR_NOT_SUPPORTED;
}
// Because this fails, HasLeSupport treats the controller as having no LE. AllowsLeOperations
// instead treats a failed read as leaving the driver's own answer standing.
std::int32_t CzorBluetoothRadio::GetHciVersion(std::uint8_t& version, std::uint16_t& revision) {
    version = 0;
    revision = 0;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::GetLmpVersion(std::uint8_t& version, std::uint16_t& subversion) {
    version = 0;
    subversion = 0;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::GetManufacturer(std::uint16_t& manufacturer) {
    manufacturer = 0;
    return ZOR_ERR_NOT_SUPPORTED;
}
// The name is emptied, not left as the caller passed it.
std::int32_t CzorBluetoothRadio::GetName(std::string& name) {
    name.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}
// The setters have no outputs, so they only report not-supported.
std::int32_t CzorBluetoothRadio::SetCod(std::uint32_t) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::SetConnectable(bool) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::SetDiscoverable(bool) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::SetName(const std::string&) {
    return ZOR_ERR_NOT_SUPPORTED;
}
// A radio that keeps these defaults cannot be switched on or off.
std::int32_t CzorBluetoothRadio::TurnOn() {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::TurnOff() {
    return ZOR_ERR_NOT_SUPPORTED;
}
// Discover returns this failure straight away, before it sets discovering_ or posts the started
// message, so no discovery events follow.
std::int32_t CzorBluetoothRadio::DiscoverClassic(std::uint8_t) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::DiscoverLe(std::uint8_t) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::TerminateDiscovery() {
    return ZOR_ERR_NOT_SUPPORTED;
}
// The public EnumPairedDevices also clears the vector first, then returns this code.
std::int32_t CzorBluetoothRadio::EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) {
    addresses.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::EnumConnectedDevices(std::vector<std::uint64_t>& addresses) {
    addresses.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}
// The service filter may be null, as EnumRemoteServices passes it through unchecked; the default
// reads neither it nor the address.
std::int32_t CzorBluetoothRadio::EnumRemoteServicesDriver(std::uint64_t, const zorCommon::zorGuid*,
                                                          std::vector<zorBluetoothService>& services) {
    services.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::GetRemoteInRange(std::uint64_t, bool& inRange) {
    inRange = false;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::RemoteDisconnect(std::uint64_t) {
    return ZOR_ERR_NOT_SUPPORTED;
}
// The neutral value here is AddressOther, not zero.
std::int32_t CzorBluetoothRadio::GetRemoteAddressType(std::uint64_t, std::int32_t& type) {
    type = AddressOther;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::GetRemoteCod(std::uint64_t, std::uint32_t& cod) {
    cod = 0;
    return ZOR_ERR_NOT_SUPPORTED;
}
// EnumRemoteServices ignores this result and, with DeviceUnknown left in type, still goes on to
// call EnumRemoteServicesDriver.
std::int32_t CzorBluetoothRadio::GetRemoteDeviceTypeDriver(std::uint64_t, std::int32_t& type) {
    type = DeviceUnknown;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::GetRemoteNameDriver(std::uint64_t, std::string& name) {
    name.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}
// RemoteUnpair without force returns this not-supported code before it reaches RemoteUnpairDriver.
std::int32_t CzorBluetoothRadio::GetRemotePairedDriver(std::uint64_t, bool& paired) {
    paired = false;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::GetRemoteConnectedStatusDriver(std::uint64_t, bool& connected) {
    connected = false;
    return ZOR_ERR_NOT_SUPPORTED;
}
// Zero is only the cleared value; the not-supported result is what says no RSSI was read.
std::int32_t CzorBluetoothRadio::GetRemoteRssiDriver(std::uint64_t, std::int8_t& rssi) {
    rssi = 0;
    return ZOR_ERR_NOT_SUPPORTED;
}
// PairingQuestion calls these replies under lock_ while the radio is open and discards their
// result, so a not-supported reply goes unnoticed.
std::int32_t CzorBluetoothRadio::ConfirmReply(std::uint64_t, bool) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::IoCapabilityReply(std::uint64_t, std::int32_t, std::int32_t, bool) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::NumericComparisonReply(std::uint64_t, std::uint32_t, bool) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::OobDataReply(std::uint64_t, const zorBluetoothOobData&) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::PasskeyReply(std::uint64_t, std::uint32_t) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::PinReply(std::uint64_t, const std::string&) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::ProtectionLevelReply(std::uint64_t, zorGattProtectionLevel) {
    return ZOR_ERR_NOT_SUPPORTED;
}
// Because this fails, RemotePair never sets pairing_ on a radio that keeps the default.
std::int32_t CzorBluetoothRadio::RemotePairDriver(std::uint64_t, std::int32_t) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::RemoteUnpairDriver(std::uint64_t, std::int32_t) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::GetSimplePairingSupported(bool& supported) {
    supported = false;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::SetSimplePairingMode(bool) {
    return ZOR_ERR_NOT_SUPPORTED;
}
// The pointer is reset, so the caller holds no connection object after the failure.
std::int32_t CzorBluetoothRadio::CreateConnectionDriver(
    std::int32_t, std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) {
    connection.reset();
    return ZOR_ERR_NOT_SUPPORTED;
}
// Port 0 is the cleared value. DestroySerialPort rejects port 0, and CreateSerialPort records a
// port in serialPorts_ only after a success.
std::int32_t CzorBluetoothRadio::CreateSerialPortDriver(std::uint64_t, const zorCommon::zorGuid&, std::uint16_t& port) {
    port = 0;
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::DestroySerialPortDriver(std::uint16_t) {
    return ZOR_ERR_NOT_SUPPORTED;
}
// Lists only what the driver reports; serialPorts_ is kept by the public calls and is not
// consulted here.
std::int32_t CzorBluetoothRadio::EnumSerialPorts(std::vector<std::uint16_t>& ports) {
    ports.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::EnumInstalledServices(std::uint64_t, std::vector<zorCommon::zorGuid>& services) {
    services.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}
// EnableRemoteService and DisableRemoteService pass this result through unchanged.
std::int32_t CzorBluetoothRadio::EnableService(std::uint64_t, const zorCommon::zorGuid&) {
    return ZOR_ERR_NOT_SUPPORTED;
}
std::int32_t CzorBluetoothRadio::DisableService(std::uint64_t, const zorCommon::zorGuid&) {
    return ZOR_ERR_NOT_SUPPORTED;
}

}  // namespace zorBluetooth
