/*
 * Checks how udev tty properties become USB serial arrival and removal events, the instance id
 * format, and that a udev monitor can be opened or reported absent. Each case table runs every
 * entry through platform::ToUsbSerialEvent and tags failures with the case's label, so one bad
 * entry does not hide the others.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/usb_instance_id.h"
#include "platform/usb_serial_monitor.h"

namespace {

using platform::UdevTtyProperties;

constexpr const char* kAcmPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.0/tty/ttyACM0";

// Builds the dongle's property set on a USB ACM port with only the action varying; going by the
// cases below, the fields run action, bus, vendor, product, serial, device path, device node.
UdevTtyProperties Bled112(const char* action) {
    return {action, "usb", "2458", "0001", "1", kAcmPath, "/dev/ttyACM0"};
}

// Vendor, product and serial come out upper case; with no serial, whether null or empty, the
// instance id takes the USB port part of the device path, 1-2.3 here.
TEST(UsbSerialEvent, TurnsUdevPropertiesIntoTheInstanceIdAndPort) {
    struct Case {
        const char* what;
        UdevTtyProperties properties;
        bool arrived;
        const char* instanceId;
    } cases[] = {
        {"arrival", Bled112("add"), true, "USB\\VID_2458&PID_0001\\1"},
        {"removal", Bled112("remove"), false, "USB\\VID_2458&PID_0001\\1"},
        {"lower case",
         {"add", "usb", "0a1b", "c0de", "ab12cd", kAcmPath, "/dev/ttyACM0"},
         true,
         "USB\\VID_0A1B&PID_C0DE\\AB12CD"},
        {"no serial",
         {"add", "usb", "2458", "0001", nullptr, kAcmPath, "/dev/ttyACM0"},
         true,
         "USB\\VID_2458&PID_0001\\1-2.3"},
        {"empty serial",
         {"remove", "usb", "2458", "0001", "", kAcmPath, "/dev/ttyACM0"},
         false,
         "USB\\VID_2458&PID_0001\\1-2.3"},
    };
    for (const Case& c : cases) {
        const std::optional<platform::UsbSerialEvent> event = platform::ToUsbSerialEvent(c.properties);
        ASSERT_TRUE(event.has_value()) << c.what;
        EXPECT_EQ(event->arrived, c.arrived) << c.what;
        EXPECT_EQ(event->instanceId, c.instanceId) << c.what;
        // Every case expects the device node as the port name, whatever the action or serial.
        EXPECT_EQ(event->portName, "/dev/ttyACM0") << c.what;
    }
}

// The last case has no serial and a virtual device path, so no port can be taken from the path and
// no event is made.
TEST(UsbSerialEvent, IgnoresWhatIsNotAUsbSerialArrivalOrRemoval) {
    const struct {
        const char* what;
        UdevTtyProperties properties;
    } cases[] = {
        {"change", Bled112("change")},
        {"no action", Bled112(nullptr)},
        {"built-in port",
         {"add", nullptr, nullptr, nullptr, nullptr, "/devices/platform/serial8250/tty/ttyS0", "/dev/ttyS0"}},
        {"other bus", {"add", "pci", "8086", "1234", "1", kAcmPath, "/dev/ttyS4"}},
        {"no vendor", {"add", "usb", nullptr, "0001", "1", kAcmPath, "/dev/ttyACM0"}},
        {"no product", {"add", "usb", "2458", "", "1", kAcmPath, "/dev/ttyACM0"}},
        {"no device node", {"add", "usb", "2458", "0001", "1", kAcmPath, nullptr}},
        {"no serial, no port", {"add", "usb", "2458", "0001", nullptr, "/devices/virtual/tty/ttyACM0", "/dev/ttyACM0"}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(platform::ToUsbSerialEvent(c.properties).has_value()) << c.what;
}

TEST(UsbInstanceId, IsUpperCaseWithBackSlashes) {
    EXPECT_EQ(platform::UsbInstanceId("2458", "0001", "1"), "USB\\VID_2458&PID_0001\\1");
    EXPECT_EQ(platform::UsbInstanceId("0403", "6001", "a9xk1"), "USB\\VID_0403&PID_6001\\A9XK1");
}

TEST(UsbSerialMonitor, OpensOrReportsThatNoMonitorExists) {
    // Containers often lack udev; either way the call must return at once and not block reads.
    const auto monitor = platform::OpenUsbSerialMonitor();
    if (monitor) {
        EXPECT_GE(monitor->Fd(), 0);
        platform::UsbSerialEvent event;
        // Drains any events queued at open; the loop only ends if Next returns false when nothing
        // is pending, so a Next that waited would hang the test.
        while (monitor->Next(event)) {
        }
    }
}

}  // namespace
