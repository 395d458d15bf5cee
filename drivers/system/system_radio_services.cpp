/*
 * Connects and disconnects a single profile of a remote device by the service's UUID. ProfileCall
 * checks that there is an adapter and that the stack knows the device, writes the GUID out as UUID
 * text, and posts the call to the bus thread. It returns as soon as the call is queued, and the
 * reply is dropped.
 */
#include <cstdio>
#include <string>

#include "drivers/system/bluez_paths.h"
#include "drivers/system/system_radio.h"
#include "drivers/system/system_result_codes.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

std::string UuidText(const zorCommon::zorGuid& guid) {
    // 36 characters of the UUID and the terminator; the hex is lower case, and Data4 is split
    // after its first two bytes.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

}  // namespace

std::int32_t CzorSystemRadio::EnableService(std::uint64_t address, const zorCommon::zorGuid& service) {
    return ProfileCall(address, "ConnectProfile", service);
}

std::int32_t CzorSystemRadio::DisableService(std::uint64_t address, const zorCommon::zorGuid& service) {
    return ProfileCall(address, "DisconnectProfile", service);
}

std::int32_t CzorSystemRadio::ProfileCall(std::uint64_t address, const char* member,
                                          const zorCommon::zorGuid& service) {
    const std::string adapter = AdapterPath();
    if (adapter.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    // The device must already be in the stack's objects; its path is then built from the adapter's
    // path and the address.
    if (!Device(address)) return ZOR_ERR_REMOTE_DEVICE_UNKNOWN;
    const std::string path = DevicePath(adapter, address);
    const std::string uuid = UuidText(service);
    // The outcome shows in what the profile brings (a HID device appearing); a refusal leaves
    // the caller waiting for it until its own time limit.
    bus_->Post([this, path, member, uuid](sd_bus*) {
        bus_->CallAsync(
            path, kDeviceInterface, member,
            [&uuid](sd_bus_message* call) { return sd_bus_message_append(call, "s", uuid.c_str()); },
            [](std::int32_t, sd_bus_message*) {}, kProfileTimeout);
    });
    // Success means only that the call was queued, not that the profile connected.
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
