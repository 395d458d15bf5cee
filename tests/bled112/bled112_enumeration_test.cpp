/*
 * Tests how BLED112 dongles are found: recognising the vendor and product text in a device
 * instance ID, and adding serial ports listed in the VONDREL_BLED112_PORTS environment variable.
 */
#include "drivers/bled112/bled112_enumeration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zorBluetooth {
namespace {

// The match is case-sensitive, needs the whole "PID_0001" and may appear anywhere in the ID.
TEST(Bled112Enumeration, RecognisesDongleInstanceIds) {
    const struct {
        const char* id;
        bool dongle;
    } cases[] = {
        {"USB\\VID_2458&PID_0001\\1A2B3C", true},  {"USB\\VID_2458&PID_0001", true},
        {"XUSB\\VID_2458&PID_0001\\7", true},  // the text may stand anywhere
        {"USB\\VID_2458&PID_0002\\1A2B3C", false}, {"usb\\vid_2458&pid_0001\\1a2b3c", false},
        {"USB\\VID_2458&PID_000", false},          {"", false},
    };
    for (const auto& c : cases) {
        // Starts non-empty to show that the name is cleared even when the ID matches.
        std::string name = "stale";
        EXPECT_EQ(GetBled112PortName(c.id, name), c.dongle) << c.id;
        // No such device is attached, so no node is known.
        EXPECT_EQ(name, "") << c.id;
    }
}

TEST(Bled112Enumeration, AddsTheConfiguredPortsOnceEach) {
    const std::vector<std::string> before = EnumerateBled112Ports();
    // The list is colon-separated: empty entries are skipped, a repeat is dropped, and new ports
    // are added after the found ones in the given order.
    ASSERT_EQ(setenv("VONDREL_BLED112_PORTS", "/dev/pts/91::/dev/serial/by-id/dongle:/dev/pts/91:", 1), 0);
    const std::vector<std::string> ports = EnumerateBled112Ports();
    // Unset right after the call, so later tests do not see the setting.
    unsetenv("VONDREL_BLED112_PORTS");

    std::vector<std::string> expected = before;
    expected.push_back("/dev/pts/91");
    expected.push_back("/dev/serial/by-id/dongle");
    EXPECT_EQ(ports, expected);
}

}  // namespace
}  // namespace zorBluetooth
