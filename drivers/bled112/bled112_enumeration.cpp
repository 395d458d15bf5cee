/*
 * Finds BLED112 dongles among the USB serial ports that udev lists and returns their device nodes
 * as port names. Each tty is described the same way the hot-plug monitor describes an arrival, so
 * its instance id matches the one seen on plug and unplug events. Nodes found are remembered in a
 * process-wide map. A later lookup of a dongle that udev no longer lists therefore still returns
 * its last node. A colon-separated environment variable can add further paths.
 */
#include "drivers/bled112/bled112_enumeration.h"

#include <libudev.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/usb_serial_monitor.h"

namespace zorBluetooth {
namespace {

// Matched as a case-sensitive substring anywhere in the instance id.
constexpr std::string_view kDongleIdText = "USB\\VID_2458&PID_0001";

struct SerialPort {
    std::string instanceId;
    std::string node;
};

// A udev property, or the USB parent's attribute where no udev daemon filled the database in.
const char* PropertyOr(udev_device* tty, const char* property, udev_device* usb, const char* attribute) {
    const char* value = udev_device_get_property_value(tty, property);
    return value ? value : udev_device_get_sysattr_value(usb, attribute);
}

std::vector<SerialPort> ListUsbSerialPorts() {
    std::vector<SerialPort> ports;
    // The unique_ptr owners release the udev context and the enumeration on every return path.
    std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), udev_unref);
    if (!context) return ports;
    std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)> enumeration(udev_enumerate_new(context.get()),
                                                                                 udev_enumerate_unref);
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumeration.get()) < 0)
        return ports;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        std::unique_ptr<udev_device, decltype(&udev_device_unref)> tty(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)), udev_device_unref);
        if (!tty) continue;
        // The parent belongs to the tty device and is freed with it.
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
        if (!usb) continue;
        // Named exactly as the hot-plug monitor names the device when it comes and goes.
        const platform::UdevTtyProperties properties{
            "add",
            "usb",
            PropertyOr(tty.get(), "ID_VENDOR_ID", usb, "idVendor"),
            PropertyOr(tty.get(), "ID_MODEL_ID", usb, "idProduct"),
            PropertyOr(tty.get(), "ID_SERIAL_SHORT", usb, "serial"),
            udev_device_get_devpath(tty.get()),
            udev_device_get_devnode(tty.get()),
        };
        // Ports that ToUsbSerialEvent cannot turn into an event are skipped.
        if (auto port = platform::ToUsbSerialEvent(properties)) ports.push_back({port->instanceId, port->portName});
    }
    return ports;
}

bool IsDongleId(std::string_view instanceId) {
    return instanceId.find(kDongleIdText) != std::string_view::npos;
}

// The node of every dongle seen, so that a removal, which udev can no longer answer, still
// names the port that went away.
class KnownNodes {
public:
    void Remember(const std::string& instanceId, const std::string& node) {
        std::lock_guard lock(mutex_);
        // A second sighting of the same instance id replaces its node.
        nodes_[instanceId] = node;
    }

    std::string Find(std::string_view instanceId) {
        std::lock_guard lock(mutex_);
        const auto it = nodes_.find(std::string(instanceId));
        // An id that was never seen gives an empty string.
        return it == nodes_.end() ? std::string() : it->second;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> nodes_;
};

KnownNodes& Known() {
    // A function-local static, created on first use and shared by every thread under its own
    // mutex.
    static KnownNodes known;
    return known;
}

void AppendConfiguredPorts(std::vector<std::string>& ports) {
    const char* value = std::getenv("VONDREL_BLED112_PORTS");
    if (!value) return;
    std::string_view rest(value);
    while (!rest.empty()) {
        // For example, "/dev/a::/dev/b:/dev/a" splits into /dev/a, an empty segment that is
        // skipped, /dev/b, and a second /dev/a that is dropped as a duplicate. Paths already found
        // through udev are not added again.
        const std::size_t colon = rest.find(':');
        const std::string path(rest.substr(0, colon));
        // When no colon is left the remainder becomes empty and the loop ends; a trailing colon
        // also leaves it empty.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!path.empty() && std::find(ports.begin(), ports.end(), path) == ports.end()) ports.push_back(path);
    }
}

}  // namespace

std::vector<std::string> EnumerateBled112Ports() {
    std::vector<std::string> ports;
    for (const SerialPort& port : ListUsbSerialPorts()) {
        if (!IsDongleId(port.instanceId)) continue;
        Known().Remember(port.instanceId, port.node);
        ports.push_back(port.node);
    }
    AppendConfiguredPorts(ports);
    return ports;
}

bool GetBled112PortName(std::string_view instanceId, std::string& portName) {
    portName.clear();
    if (!IsDongleId(instanceId)) return false;
    for (const SerialPort& port : ListUsbSerialPorts()) {
        if (port.instanceId != instanceId) continue;
        Known().Remember(port.instanceId, port.node);
        portName = port.node;
        return true;
    }
    // The dongle is no longer listed, as after a removal, so the remembered node is used. The
    // result is still true, with an empty name, when nothing was remembered.
    portName = Known().Find(instanceId);
    return true;
}

}  // namespace zorBluetooth
