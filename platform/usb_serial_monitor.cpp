/*
 * Turns udev events for tty devices into arrival and removal events named by a USB instance
 * identifier. OpenUsbSerialMonitor sets up a netlink monitor filtered to the tty subsystem and
 * makes its descriptor non-blocking. The caller polls Fd and then calls Next, which drains the
 * queued devices and returns the first one that ToUsbSerialEvent accepts. ToUsbSerialEvent works
 * only on the extracted properties, so it can be checked without udev.
 */
#include "platform/usb_serial_monitor.h"

#include <fcntl.h>
#include <libudev.h>

#include <cstring>
#include <new>
#include <string_view>

#include "platform/usb_instance_id.h"

namespace platform {

namespace {

// The USB port of the device above a tty: in ".../usb1/1-2/1-2:1.0/tty/ttyACM0" the interface
// directory "1-2:1.0" sits right below its device "1-2".
std::string_view UsbPortOf(std::string_view devPath) {
    // The component seen just before the current one; it stays empty for the first component, so a
    // first part such as ":x" cannot match an empty prefix.
    std::string_view previous;
    while (!devPath.empty()) {
        const std::size_t slash = devPath.find('/');
        const std::string_view part = devPath.substr(0, slash);
        const std::size_t colon = part.find(':');
        // Traced on "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0": "pci0000:00"
        // has prefix "pci0000", not "devices"; "0000:00:14.0" has "0000", not "pci0000:00";
        // "1-2:1.0" has "1-2", equal to the part before it, so "1-2" is returned as a view into
        // the caller's string.
        if (!previous.empty() && colon != std::string_view::npos && part.substr(0, colon) == previous) {
            return previous;
        }
        previous = part;
        devPath = slash == std::string_view::npos ? std::string_view() : devPath.substr(slash + 1);
    }
    return {};
}

bool Is(const char* value, const char* expected) {
    return value != nullptr && std::strcmp(value, expected) == 0;
}

bool Present(const char* value) {
    return value != nullptr && *value != '\0';
}

class UdevUsbSerialMonitor final : public DeviceEventSource {
public:
    UdevUsbSerialMonitor(udev* context, udev_monitor* monitor) noexcept : context_(context), monitor_(monitor) {}
    ~UdevUsbSerialMonitor() override {
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }

    int Fd() const noexcept override { return udev_monitor_get_fd(monitor_); }

    // Receives until the queue is empty and skips events that ToUsbSerialEvent rejects, so one
    // call may consume many events; it returns false only when none of them matched.
    bool Next(UsbSerialEvent& event) noexcept override {
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const UdevTtyProperties properties{
                udev_device_get_action(device),
                udev_device_get_property_value(device, "ID_BUS"),
                udev_device_get_property_value(device, "ID_VENDOR_ID"),
                udev_device_get_property_value(device, "ID_MODEL_ID"),
                udev_device_get_property_value(device, "ID_SERIAL_SHORT"),
                udev_device_get_devpath(device),
                udev_device_get_devnode(device),
            };
            std::optional<UsbSerialEvent> found;
            try {
                // The properties point into the udev device, so the event is built before the
                // device is released below. An allocation failure drops just this event, which
                // keeps the method noexcept.
                found = ToUsbSerialEvent(properties);
            } catch (const std::bad_alloc&) {
            }
            udev_device_unref(device);
            if (found) {
                event = std::move(*found);
                return true;
            }
        }
        return false;
    }

private:
    udev* const context_;
    udev_monitor* const monitor_;
};

}  // namespace

std::optional<UsbSerialEvent> ToUsbSerialEvent(const UdevTtyProperties& properties) {
    const bool arrived = Is(properties.action, "add");
    if (!arrived && !Is(properties.action, "remove")) return std::nullopt;
    if (!Is(properties.bus, "usb") || !Present(properties.vendorId) || !Present(properties.productId) ||
        !Present(properties.devName)) {
        return std::nullopt;
    }
    // With no serial and no port found in DEVPATH the serial is empty and the event is dropped.
    const std::string_view serial = Present(properties.serial)
                                        ? std::string_view(properties.serial)
                                        : UsbPortOf(properties.devPath != nullptr ? properties.devPath : "");
    if (serial.empty()) return std::nullopt;
    return UsbSerialEvent{arrived, UsbInstanceId(properties.vendorId, properties.productId, serial),
                          properties.devName};
}

std::unique_ptr<DeviceEventSource> OpenUsbSerialMonitor() noexcept {
    udev* context = udev_new();
    if (context == nullptr) return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor != nullptr && udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) >= 0 &&
        udev_monitor_enable_receiving(monitor) >= 0) {
        // Next must never block the worker that polls this descriptor.
        const int fd = udev_monitor_get_fd(monitor);
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
            // On success the new object owns one reference each to the monitor and the context and
            // releases them in its destructor; the nothrow allocation keeps the function noexcept.
            std::unique_ptr<DeviceEventSource> source(new (std::nothrow) UdevUsbSerialMonitor(context, monitor));
            if (source) return source;
        }
    }
    // Any failed step, allocation included, releases what was made so far and returns null.
    if (monitor != nullptr) udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
}

}  // namespace platform
