/*
 * Finds and queries remote devices through the SDK, which names each device by a handle rather
 * than an address. ForEachDevice wraps the SDK's start, next and end device enumeration.
 * DeviceHandle uses it to map a 64-bit address to a handle, asking the SDK to add the device when
 * it is not listed. Most query methods resolve that handle first and return no-device-handle when
 * it fails. They reset their out value to a default before the SDK call and convert the SDK result
 * with BlueSoleilResult. Service enumeration merges the SDK's serial service search with a general
 * browse, keeping one entry per UUID.
 */
#include <algorithm>
#include <cstring>

#include "drivers/bluesoleil/bluesoleil_api.h"
#include "drivers/bluesoleil/bluesoleil_errors.h"
#include "drivers/bluesoleil/bluesoleil_radio.h"
#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "drivers/bluesoleil/bluesoleil_values.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/result_codes.h"

// What the radio asks of remote devices: each device is named to the SDK by its handle.
namespace zorBluetooth {
namespace {

// More than a device offers.
constexpr std::uint32_t kMostServices = 64;

// Runs `each` on every device of the SDK's list that `flag` selects, until it answers false.
template <typename Each>
void ForEachDevice(std::uint32_t flag, Each&& each) {
    const zorBlueSoleilApi& api = BlueSoleilApi();
    BTSDKHANDLE enumeration = BTSDK_INVALID_HANDLE;
    // A failed start or an invalid handle returns without calling each and without the end call,
    // since no enumeration is open.
    if (SdkValue(api.Btsdk_StartEnumRemoteDevice, enumeration, flag, 0u) != BTSDK_OK ||
        enumeration == BTSDK_INVALID_HANDLE)
        return;
    // The loop ends when the SDK reports a failure or hands back an invalid handle, which marks
    // the end of its list.
    for (;;) {
        BTDEVHDL device = BTSDK_INVALID_HANDLE;
        if (SdkValue(api.Btsdk_EnumRemoteDevice, device, enumeration) != BTSDK_OK || device == BTSDK_INVALID_HANDLE)
            break;
        // A device whose address cannot be read is skipped without stopping the enumeration, so
        // each only ever sees readable addresses.
        std::uint8_t bytes[6] = {};
        if (SdkCall(api.Btsdk_GetRemoteDeviceAddress, device, bytes) == BTSDK_OK &&
            !each(device, AddressFromSdk(bytes)))
            break;
    }
    // Runs on every path after a successful start, including when each stops the loop early.
    SdkCall(api.Btsdk_EndEnumRemoteDevice, enumeration);
}

std::string NameFrom(const char* buffer, std::uint16_t length) {
    // The name ends at the first NUL or at min(length, BTSDK_NAME_LENGTH), so an unterminated
    // buffer is never read past. For example, "Pad\0xyz" with length 7 gives "Pad".
    return std::string(buffer, strnlen(buffer, std::min<std::size_t>(length, BTSDK_NAME_LENGTH)));
}

}  // namespace

BTDEVHDL CzorBlueSoleilRadio::DeviceHandle(std::uint64_t address) {
    BTDEVHDL found = BTSDK_INVALID_HANDLE;
    ForEachDevice(BTSDK_ENUM_ALL, [&](BTDEVHDL device, std::uint64_t known) {
        if (known == address) found = device;
        // Returning false once a match is set stops the enumeration, so the first device with this
        // address wins.
        return found == BTSDK_INVALID_HANDLE;
    });
    if (found != BTSDK_INVALID_HANDLE) return found;
    // The address is not in the SDK's list: add it, then ask for its handle by address. found is
    // still invalid here, so if the lookup leaves it unset the caller gets BTSDK_INVALID_HANDLE.
    const zorBlueSoleilApi& api = BlueSoleilApi();
    std::uint8_t bytes[6] = {};
    AddressToSdk(address, bytes);
    const std::uint8_t* const sdkAddress = bytes;
    BTDEVHDL added = BTSDK_INVALID_HANDLE;
    SdkValue(api.Btsdk_AddRemoteDevice, added, sdkAddress);
    SdkValue(api.Btsdk_GetRemoteDeviceHandle, found, sdkAddress);
    return found;
}

void CzorBlueSoleilRadio::ReportPairedDevices() {
    std::vector<std::uint64_t> found;
    // Addresses are collected first and posted only after ForEachDevice has closed the
    // enumeration. Each device is also checked again as paired and as a Reportable type before it
    // counts.
    ForEachDevice(BTSDK_ENUM_PAIRED, [&](BTDEVHDL device, std::uint64_t address) {
        std::uint8_t paired = 0;
        std::uint32_t type = 0;
        if (SdkCall(BlueSoleilApi().Btsdk_IsDevicePaired, device, &paired) == BTSDK_OK && paired != 0 &&
            SdkCall(BlueSoleilApi().Btsdk_GetRemoteDeviceType, device, &type) == BTSDK_OK && Reportable(type))
            found.push_back(address);
        return true;
    });
    for (const std::uint64_t address : found)
        Post(new CzorBluetoothDeviceFoundMessage(ApiBlueSoleil, address));
}

std::int32_t CzorBlueSoleilRadio::EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) {
    addresses.clear();
    // A missing SDK entry point reports no-entry rather than an empty list that would look like
    // success.
    if (BlueSoleilApi().Btsdk_StartEnumRemoteDevice == nullptr) return BlueSoleilResult(BTSDK_ER_NO_ENTRY);
    ForEachDevice(BTSDK_ENUM_PAIRED, [&](BTDEVHDL, std::uint64_t address) {
        addresses.push_back(address);
        return true;
    });
    // Success covers an empty list and an enumeration that could not start.
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRadio::EnumConnectedDevices(std::vector<std::uint64_t>& addresses) {
    addresses.clear();
    const zorBlueSoleilApi& api = BlueSoleilApi();
    BTSDKHANDLE enumeration = BTSDK_INVALID_HANDLE;
    // A failed start is an error, but an invalid enumeration handle on success means no
    // connections and returns an empty list.
    if (const BTINT32 result = SdkValue(api.Btsdk_StartEnumConnection, enumeration); result != BTSDK_OK)
        return BlueSoleilResult(result);
    if (enumeration == BTSDK_INVALID_HANDLE) return ZOR_ERR_SUCCESS;
    for (;;) {
        BtsdkConnectionProperty property{};
        BTCONNHDL connection = BTSDK_INVALID_HANDLE;
        if (SdkValue(api.Btsdk_EnumConnection, connection, enumeration, &property) != BTSDK_OK ||
            connection == BTSDK_INVALID_HANDLE)
            break;
        std::uint8_t bytes[6] = {};
        // A connection whose device address cannot be read is skipped.
        if (SdkCall(api.Btsdk_GetRemoteDeviceAddress, property.device, bytes) != BTSDK_OK) continue;
        const std::uint64_t address = AddressFromSdk(bytes);
        // A device with several connections, such as two services, is listed once.
        if (std::ranges::find(addresses, address) == addresses.end()) addresses.push_back(address);
    }
    SdkCall(api.Btsdk_EndEnumConnection, enumeration);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRadio::EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* service,
                                                           std::vector<zorBluetoothService>& services) {
    services.clear();
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    const zorBlueSoleilApi& api = BlueSoleilApi();
    // A null service matches every UUID; otherwise only the one asked for.
    const auto wanted = [&](const zorCommon::zorGuid& uuid) { return service == nullptr || *service == uuid; };
    const auto add = [&](zorBluetoothService entry) {
        // Only the first entry per UUID is kept. The serial search runs first, so its channel wins
        // over a later browse entry for the same UUID.
        const bool known = std::ranges::any_of(services, [&](const auto& s) { return s.Uuid == entry.Uuid; });
        if (!known && wanted(entry.Uuid)) services.push_back(std::move(entry));
    };

    // The serial services first: they carry the RFCOMM channels.
    std::vector<BtsdkAppExtSPPAttr> serial(kMostServices);
    // count goes in as the buffer's capacity and comes back as how many entries the SDK filled.
    std::uint32_t count = kMostServices;
    BTINT32 result = SdkCall(api.Btsdk_SearchAppExtSPPService, device, serial.data(), &count);
    if (result == BTSDK_OK) {
        // Clamping to kMostServices keeps the loop inside the buffer even if the SDK reports more
        // entries than it could hold.
        for (std::uint32_t index = 0; index < std::min(count, kMostServices); ++index) {
            const BtsdkAppExtSPPAttr& attr = serial[index];
            add({attr.service, GuidFromSdk(attr.uuid), attr.channel, NameFrom(attr.name, sizeof attr.name), {}});
        }
    }

    BtsdkUuid pattern{};
    if (service != nullptr) pattern = GuidToSdk(*service);
    std::vector<BTSVCHDL> handles(kMostServices);
    count = kMostServices;
    // With a service given, the browse is limited to that one UUID pattern. Without one, a null
    // pattern list of length 0 asks for every service.
    const BtsdkUuid* const patterns = service != nullptr ? &pattern : nullptr;
    const BTINT32 browsed = SdkCall(api.Btsdk_BrowseRemoteServicesEx, device, patterns, service != nullptr ? 1u : 0u,
                                    handles.data(), &count);
    // A failed browse is an error only when the serial search found nothing; otherwise the serial
    // results stand.
    if (browsed != BTSDK_OK) return services.empty() ? BlueSoleilResult(browsed) : ZOR_ERR_SUCCESS;
    for (std::uint32_t index = 0; index < std::min(count, kMostServices); ++index) {
        BtsdkRemoteServiceAttr attr{};
        // A handle whose attributes cannot be read is skipped, not fatal.
        if (SdkCall(api.Btsdk_RefreshRemoteServiceAttributes, handles[index], &attr) != BTSDK_OK) continue;
        add({handles[index], GuidFromSdk(attr.uuid), attr.channel, NameFrom(attr.name, sizeof attr.name), {}});
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRadio::GetRemoteAddressType(std::uint64_t address, std::int32_t& type) {
    // The type stays AddressOther when the handle or the SDK call fails, and for any SDK type
    // other than public or random.
    type = AddressOther;
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    std::uint8_t sdkType = 0;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GetRemoteDeviceAddressType, device, &sdkType);
    if (result == BTSDK_OK)
        type = sdkType == BTSDK_ADDRTYPE_PUBLIC   ? AddressPublic
               : sdkType == BTSDK_ADDRTYPE_RANDOM ? AddressRandom
                                                  : AddressOther;
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilRadio::GetRemoteCod(std::uint64_t address, std::uint32_t& cod) {
    // cod stays 0 on any failure and otherwise holds the SDK's value unchanged.
    cod = 0;
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_GetRemoteDeviceClass, device, &cod));
}

std::int32_t CzorBlueSoleilRadio::GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) {
    // Classic, LE and dual map one to one; any other SDK value, or a failed call, leaves
    // DeviceUnknown.
    type = DeviceUnknown;
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    std::uint32_t sdkType = 0;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GetRemoteDeviceType, device, &sdkType);
    if (result == BTSDK_OK)
        type = sdkType == BTSDK_DEVTYPE_CLASSIC ? DeviceClassic
               : sdkType == BTSDK_DEVTYPE_LE    ? DeviceLowEnergy
               : sdkType == BTSDK_DEVTYPE_DUAL  ? DeviceDualMode
                                                : DeviceUnknown;
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilRadio::GetRemoteNameDriver(std::uint64_t address, std::string& name) {
    name.clear();
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    // One byte more than the SDK may fill, so even a full-length name stays NUL-terminated.
    char buffer[BTSDK_NAME_LENGTH + 1] = {};
    // length goes in as the capacity and comes back as the SDK's reported length, which NameFrom
    // still bounds.
    std::uint16_t length = BTSDK_NAME_LENGTH;
    BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GetRemoteDeviceName, device, buffer, &length);
    if (result == BTSDK_OK) name = NameFrom(buffer, length);
    // A successful call with an empty name falls through to asking the device itself.
    if (result == BTSDK_OK && !name.empty()) return ZOR_ERR_SUCCESS;
    // The SDK has not heard the name yet: ask the device.
    std::memset(buffer, 0, sizeof buffer);
    length = BTSDK_NAME_LENGTH;
    result = SdkCall(BlueSoleilApi().Btsdk_UpdateRemoteDeviceName, device, buffer, &length);
    if (result == BTSDK_OK) name = NameFrom(buffer, length);
    // The update call's result is returned, and name may still be empty.
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilRadio::GetRemotePairedDriver(std::uint64_t address, bool& paired) {
    paired = false;
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    std::uint8_t value = 0;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_IsDevicePaired, device, &value);
    // paired is true only when the call succeeds and reports a nonzero value.
    paired = result == BTSDK_OK && value != 0;
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilRadio::GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) {
    connected = false;
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    std::uint8_t value = 0;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_IsDeviceConnected, device, &value);
    // connected is true only when the call succeeds and reports a nonzero value.
    connected = result == BTSDK_OK && value != 0;
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilRadio::GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) {
    rssi = 0;
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    const zorBlueSoleilApi& api = BlueSoleilApi();
    std::uint8_t connected = 0;
    // A failed status check counts as not connected, so the browse is tried in both cases and its
    // result is ignored.
    if (SdkCall(api.Btsdk_IsDeviceConnected, device, &connected) != BTSDK_OK || connected == 0) {
        // Browsing brings the link up, which the signal strength is read on.
        BTSVCHDL services[kMostServices] = {};
        std::uint32_t count = kMostServices;
        SdkCall(api.Btsdk_BrowseRemoteServicesEx, device, static_cast<const BtsdkUuid*>(nullptr), 0u, services, &count);
    }
    // The signal strength is read whether or not the browse brought the link up, and the result
    // goes back as the SDK gives it.
    return BlueSoleilResult(SdkCall(api.Btsdk_GetRemoteRSSI, device, &rssi));
}

}  // namespace zorBluetooth
