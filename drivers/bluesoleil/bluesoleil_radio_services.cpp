/*
 * Creates the driver's connection objects and manages serial ports and service connections that
 * the SDK makes for remote devices. CreateConnectionDriver maps a connection kind to one of four
 * classes, each given this radio. ServiceChannel finds an RFCOMM channel through
 * EnumRemoteServicesDriver. Serial port creation stores each SDK connection in serialPorts_ under
 * its port number, and DestroySerialPortDriver disconnects and removes it. EnableService browses
 * the device and connects the service by the SDK service class it finds. DisableService turns the
 * UUID into a 16-bit class and disconnects the device's live connections of that class.
 */
#include <algorithm>
#include <vector>

#include "drivers/bluesoleil/bluesoleil_api.h"
#include "drivers/bluesoleil/bluesoleil_errors.h"
#include "drivers/bluesoleil/bluesoleil_gatt_client_connection.h"
#include "drivers/bluesoleil/bluesoleil_radio.h"
#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "drivers/bluesoleil/bluesoleil_rfcomm_client_connection.h"
#include "drivers/bluesoleil/bluesoleil_rfcomm_server_connection.h"
#include "drivers/bluesoleil/bluesoleil_values.h"
#include "drivers/bluesoleil/bluesoleil_wii_remote_client_connection.h"
#include "framework/common/result_codes.h"

// Connections, serial ports and the services of remote devices the SDK connects itself.
namespace zorBluetooth {
namespace {

// The HID service, which is unplugged before its connection goes.
constexpr std::uint16_t kHidServiceClass = 0x1124;
// Capacity of the shortcut buffer for one device; any shortcuts beyond it are dropped by the clamp
// in EnumSerialPorts.
constexpr std::uint32_t kMostShortcuts = 64;

// The 16-bit class of a service named by a UUID on the Bluetooth base; 0 for any other UUID.
std::uint16_t ServiceClass(const zorCommon::zorGuid& service) {
    constexpr zorCommon::zorGuid kBase{0, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    // Data1 must fit in 16 bits and every other field must equal kBase. A UUID with Data1 0x1101
    // and base fields gives 0x1101, while Data1 0x00011101 gives 0.
    if (service.Data1 > 0xFFFF || service.Data2 != kBase.Data2 || service.Data3 != kBase.Data3 ||
        service.Data4 != kBase.Data4)
        return 0;
    return static_cast<std::uint16_t>(service.Data1);
}

}  // namespace

std::int32_t CzorBlueSoleilRadio::CreateConnectionDriver(
    std::int32_t kind, std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) {
    // An unknown kind returns not-supported and leaves connection untouched.
    switch (kind) {
    case ConnRfCommClient:
        // Each connection keeps the raw radio pointer, so the radio must outlive the connection.
        connection = std::make_unique<CzorBlueSoleilRfCommClientConnection>(this);
        return ZOR_ERR_SUCCESS;
    case ConnRfCommServer:
        connection = std::make_unique<CzorBlueSoleilRfCommServerConnection>(this);
        return ZOR_ERR_SUCCESS;
    case ConnGattClient:
        connection = std::make_unique<CzorBlueSoleilGattClientConnection>(this);
        return ZOR_ERR_SUCCESS;
    case ConnWiiRemote:
        connection = std::make_unique<CzorBlueSoleilWiiRemoteClientConnection>(this);
        return ZOR_ERR_SUCCESS;
    default:
        return ZOR_ERR_NOT_SUPPORTED;
    }
}

std::int32_t CzorBlueSoleilRadio::ServiceChannel(std::uint64_t address, const zorCommon::zorGuid& service,
                                                 std::uint8_t& channel) {
    channel = 0;
    std::vector<zorBluetoothService> services;
    // Any nonzero result from the enumeration is returned as it stands.
    if (const std::int32_t result = EnumRemoteServicesDriver(address, &service, services)) return result;
    // The list holds only this UUID, and the first entry with a nonzero channel is used; browse
    // entries with channel 0 are passed over.
    const auto found = std::ranges::find_if(services, [](const auto& s) { return s.Channel != 0; });
    if (found == services.end()) return ZOR_ERR_SERVICE_NOT_FOUND;
    channel = found->Channel;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRadio::CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& service,
                                                         std::uint16_t& port) {
    port = 0;
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    const zorBlueSoleilApi& api = BlueSoleilApi();
    std::uint8_t free = 0;
    // The SDK's return code is not checked; free stays 0 when the call fails or no port is free,
    // and both cases stop here.
    SdkValue(api.Btsdk_GetAvailableExtSPPCOMPort, free, std::uint8_t{0});
    if (free == 0) return ZOR_ERR_BLUESOLEIL_NO_SERIAL_PORT;
    BtsdkAppExtSPPAttr request{};
    // The struct's own byte size goes in its size field before the SDK reads it.
    request.size = sizeof request;
    request.uuid = GuidToSdk(service);
    BTCONNHDL connection = BTSDK_INVALID_HANDLE;
    const BTINT32 result = SdkCall(api.Btsdk_ConnectAppExtSPPService, device, &request, &connection);
    if (result != BTSDK_OK) return BlueSoleilResult(result);
    // The port recorded is the one the SDK reported free before connecting.
    port = free;
    // A second connection on the same port number replaces the earlier entry in the map.
    serialPorts_[port] = connection;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRadio::DestroySerialPortDriver(std::uint16_t port) {
    const auto found = serialPorts_.find(port);
    if (found == serialPorts_.end()) return ZOR_ERR_NOT_FOUND;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_Disconnect, found->second);
    // The entry is kept when the disconnect fails, so the port can be destroyed again later.
    if (result == BTSDK_OK) serialPorts_.erase(found);
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilRadio::EnumSerialPorts(std::vector<std::uint16_t>& ports) {
    ports.clear();
    const zorBlueSoleilApi& api = BlueSoleilApi();
    // Without this entry point the list could not be built, so the call reports no-entry.
    if (api.Btsdk_GetShortCutByDeviceHandle == nullptr) return BlueSoleilResult(BTSDK_ER_NO_ENTRY);
    std::vector<std::uint64_t> addresses;
    EnumPairedDevicesDriver(addresses);
    for (const std::uint64_t address : addresses) {
        const BTDEVHDL device = DeviceHandle(address);
        BTSHCHDL shortcuts[kMostShortcuts] = {};
        std::uint32_t count = kMostShortcuts;
        // A device with no handle, or whose shortcuts cannot be read, is skipped.
        if (device == BTSDK_INVALID_HANDLE ||
            SdkCall(api.Btsdk_GetShortCutByDeviceHandle, device, shortcuts, &count) != BTSDK_OK)
            continue;
        for (std::uint32_t index = 0; index < std::min(count, kMostShortcuts); ++index) {
            BtsdkShortCutProperty property{};
            if (SdkCall(api.Btsdk_GetShortCutProperty, shortcuts[index], &property) == BTSDK_OK &&
                property.com_port != 0)
                ports.push_back(property.com_port);
        }
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRadio::EnableService(std::uint64_t address, const zorCommon::zorGuid& service) {
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    const zorBlueSoleilApi& api = BlueSoleilApi();
    // The browse brings the SDK's list of the device's services up to date.
    BTSVCHDL* browsed = nullptr;
    std::uint32_t count = 0;
    if (const BTINT32 result = SdkCall(api.Btsdk_BrowseRemoteServices, device, &browsed, &count); result != BTSDK_OK)
        return BlueSoleilResult(result);
    std::uint16_t serviceClass = 0;
    BTSDKHANDLE enumeration = BTSDK_INVALID_HANDLE;
    // Walks the service list that the browse just refreshed; an invalid handle skips the walk and
    // leaves serviceClass at 0.
    SdkValue(api.Btsdk_StartEnumRemoteService, enumeration, device);
    if (enumeration != BTSDK_INVALID_HANDLE) {
        for (;;) {
            BtsdkRemoteServiceAttr attributes{};
            BTSVCHDL handle = BTSDK_INVALID_HANDLE;
            if (SdkValue(api.Btsdk_EnumRemoteService, handle, enumeration, &attributes) != BTSDK_OK ||
                handle == BTSDK_INVALID_HANDLE)
                break;
            // When several entries carry this UUID, the last one's class is used.
            if (GuidFromSdk(attributes.uuid) == service) serviceClass = attributes.service_class;
        }
        SdkCall(api.Btsdk_EndEnumRemoteService, enumeration);
    }
    // The browse buffer is freed before any later return, including the not-found one below.
    if (browsed != nullptr && api.Btsdk_FreeMemory != nullptr) api.Btsdk_FreeMemory(browsed);
    // A class of 0 means the UUID was not among the device's services.
    if (serviceClass == 0) return ZOR_ERR_SERVICE_NOT_FOUND;
    BTCONNHDL connection = BTSDK_INVALID_HANDLE;
    return BlueSoleilResult(SdkCall(api.Btsdk_ConnectEx, device, serviceClass, 0u, &connection));
}

std::int32_t CzorBlueSoleilRadio::DisableService(std::uint64_t address, const zorCommon::zorGuid& service) {
    const zorBlueSoleilApi& api = BlueSoleilApi();
    // A UUID not on the base gives 0, which then only matches connections whose class is 0.
    const std::uint16_t serviceClass = ServiceClass(service);
    BTSDKHANDLE enumeration = BTSDK_INVALID_HANDLE;
    if (const BTINT32 result = SdkValue(api.Btsdk_StartEnumConnection, enumeration); result != BTSDK_OK)
        return BlueSoleilResult(result);
    // No open enumeration means no connections, so the service is reported as not found.
    if (enumeration == BTSDK_INVALID_HANDLE) return ZOR_ERR_NOT_FOUND;
    // Stays not-found unless a connection matches. With several matches, the last disconnect's
    // result is returned.
    std::int32_t result = ZOR_ERR_NOT_FOUND;
    for (;;) {
        BtsdkConnectionProperty property{};
        BTCONNHDL connection = BTSDK_INVALID_HANDLE;
        if (SdkValue(api.Btsdk_EnumConnection, connection, enumeration, &property) != BTSDK_OK ||
            connection == BTSDK_INVALID_HANDLE)
            break;
        std::uint8_t bytes[6] = {};
        if (SdkCall(api.Btsdk_GetRemoteDeviceAddress, property.device, bytes) != BTSDK_OK ||
            AddressFromSdk(bytes) != address || property.service_class != serviceClass)
            continue;
        if (serviceClass == kHidServiceClass) SdkCall(api.Btsdk_Hid_ClntUnPluggedDev, property.device);
        result = BlueSoleilResult(SdkCall(api.Btsdk_Disconnect, connection));
    }
    // Closes the enumeration on every path after a successful start.
    SdkCall(api.Btsdk_EndEnumConnection, enumeration);
    return result;
}

}  // namespace zorBluetooth
