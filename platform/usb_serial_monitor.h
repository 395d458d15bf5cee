#pragma once

#include <memory>
#include <optional>

#include "platform/device_event_source.h"

namespace platform {

// What a udev event carries about a tty device; a missing property is null.
struct UdevTtyProperties {
    const char* action;
    const char* bus;        // ID_BUS
    const char* vendorId;   // ID_VENDOR_ID
    const char* productId;  // ID_MODEL_ID
    const char* serial;     // ID_SERIAL_SHORT
    const char* devPath;    // DEVPATH
    const char* devName;    // DEVNAME
};

// The event for the addition or removal of a tty with a USB parent; nothing for anything else.
// A device without a serial number is named by its USB port ("1-2.3"), as the same device stays
// in the same port between its arrival and its removal.
std::optional<UsbSerialEvent> ToUsbSerialEvent(const UdevTtyProperties& properties);

// Watches udev for USB serial devices. Null where no monitor can be opened (no udev).
std::unique_ptr<DeviceEventSource> OpenUsbSerialMonitor() noexcept;

}  // namespace platform
