/*
 * Answers questions about remote devices through the Toshiba library: the paired and connected
 * lists, class of device, name, signal strength, unpairing and the simple pairing mode.
 * ReadDeviceList reads the paired and connected lists into 64-bit addresses and frees them back to
 * the library. The paired and connected checks search those lists for one address. Library status
 * values become framework results through Result.
 */
#include <algorithm>
#include <cstring>

#include "drivers/toshiba/toshiba_address.h"
#include "drivers/toshiba/toshiba_functions.h"
#include "drivers/toshiba/toshiba_radio.h"
#include "drivers/toshiba/toshiba_status.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

std::int32_t Result(std::int32_t status) {
    return ToshibaStatusToResult(status);
}

// Signal strength is read by connection handle, so a link to the device must exist. If the handle
// lookup fails, its status is returned and no reading is made.
std::int32_t ReadRssi(const TosBtAddress& address, std::int8_t& rssi) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    std::uint16_t handle = 0;
    if (const std::int32_t status = ToshibaCall(api.BtGetConnectionHandle, &address, &handle); status != 0)
        return Result(status);
    return Result(ToshibaCall(api.BtGetRSSI, handle, &rssi));
}

}  // namespace

std::int32_t CzorToshibaRadio::ReadDeviceList(TosBtGetDeviceList2 read, std::vector<std::uint64_t>& addresses) {
    // The list is cleared first, so on failure the caller gets an empty list.
    addresses.clear();
    TosBtDeviceList* list = nullptr;
    if (const std::int32_t status = ToshibaCall(read, &list); status != 0) return Result(status);
    // A null list with a success status means there are no devices, not that something failed.
    if (list == nullptr) return ZOR_ERR_SUCCESS;
    for (std::uint32_t i = 0; i < list->Count; ++i)
        addresses.push_back(FromToshibaAddress(list->Devices[i]));
    // The list is freed only after every address has been copied out.
    ToshibaCall(ToshibaFunctions().BtMemFree, static_cast<void*>(list));
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRadio::EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) {
    return ReadDeviceList(ToshibaFunctions().BtGetRemoteDeviceList2, addresses);
}

std::int32_t CzorToshibaRadio::EnumConnectedDevices(std::vector<std::uint64_t>& addresses) {
    return ReadDeviceList(ToshibaFunctions().BtGetConnectedDeviceList2, addresses);
}

std::int32_t CzorToshibaRadio::GetRemotePairedDriver(std::uint64_t address, bool& paired) {
    std::vector<std::uint64_t> addresses;
    const std::int32_t result = EnumPairedDevicesDriver(addresses);
    // paired is set even when enumeration failed. It is then false, because the list is empty, and
    // the failure is still returned.
    paired = std::ranges::find(addresses, address) != addresses.end();
    return result;
}

std::int32_t CzorToshibaRadio::GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) {
    std::vector<std::uint64_t> addresses;
    const std::int32_t result = EnumConnectedDevices(addresses);
    // As with pairing, a failed enumeration gives false together with the failing result.
    connected = std::ranges::find(addresses, address) != addresses.end();
    return result;
}

std::int32_t CzorToshibaRadio::GetRemoteCod(std::uint64_t address, std::uint32_t& cod) {
    // cod reads 0 unless the library call fills it.
    cod = 0;
    const TosBtAddress remote = ToToshibaAddress(address);
    return Result(ToshibaCall(ToshibaFunctions().BtGetRemoteClassOfDevice, &remote, &cod));
}

std::int32_t CzorToshibaRadio::GetRemoteNameDriver(std::uint64_t address, std::string& name) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    const TosBtAddress remote = ToToshibaAddress(address);
    // The buffer is zero-filled, so an empty answer shows as a leading terminator.
    char text[TOSBT_NAME_SIZE] = {};
    std::int32_t status = ToshibaCall(api.BtGetRemoteName, &remote, text);
    // The stack learns a name only by asking the device.
    if (status == 0 && text[0] == '\0') status = ToshibaCall(api.BtDiscoverRemoteName, &remote, text);
    // strnlen stops at the buffer's end, so a name that fills all TOSBT_NAME_SIZE bytes with no
    // terminator still gets a bounded length.
    name.assign(text, strnlen(text, sizeof text));
    return Result(status);
}

std::int32_t CzorToshibaRadio::GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) {
    rssi = 0;
    bool connected = false;
    // If the connected list cannot be read, rssi stays 0 and that failure is returned.
    if (const std::int32_t result = GetRemoteConnectedStatusDriver(address, connected); result != ZOR_ERR_SUCCESS)
        return result;
    const TosBtAddress remote = ToToshibaAddress(address);
    if (connected) return ReadRssi(remote, rssi);
    // The signal strength belongs to a link: one is made for the reading.
    const zorToshibaFunctions& api = ToshibaFunctions();
    std::uint32_t channel = 0;
    if (const std::int32_t status = ToshibaCall(api.BtConnect, &remote, std::uint16_t{TOSBT_PSM_SDP}, &channel);
        status != 0)
        return Result(status);
    const std::int32_t result = ReadRssi(remote, rssi);
    // The temporary link is closed whatever the reading gave, and the reading's result is
    // returned.
    ToshibaCall(api.BtDisconnect, channel);
    return result;
}

std::int32_t CzorToshibaRadio::RemoteUnpairDriver(std::uint64_t address, std::int32_t) {
    const TosBtAddress remote = ToToshibaAddress(address);
    // Unpairing deletes the stored link key. The method argument is ignored.
    return Result(ToshibaCall(ToshibaFunctions().BtDeleteLinkKey, &remote));
}

std::int32_t CzorToshibaRadio::GetSimplePairingSupported(bool& supported) {
    std::uint8_t mode = 0;
    const std::int32_t result = Result(ToshibaCall(ToshibaFunctions().BtGetSimplePairingMode, &mode));
    // Support is reported only when the read succeeded and the mode is nonzero.
    supported = result == ZOR_ERR_SUCCESS && mode != 0;
    return result;
}

std::int32_t CzorToshibaRadio::SetSimplePairingMode(bool enabled) {
    // true is passed as 1 and false as 0.
    return Result(ToshibaCall(ToshibaFunctions().BtSetSimplePairingMode, std::uint8_t{enabled}));
}

}  // namespace zorBluetooth
