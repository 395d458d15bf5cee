// BlueZ's own client judges the simulator: what it shows must be what it shows over the real service.
#include "tests/bluez-sim/bluetoothctl_session.h"
#include "tests/bluez-sim/sim_fixture.h"

namespace {

using BluetoothctlTest = SimTest;

// Each Expect consumes up to its match, so the later lines must come after the earlier ones in the
// client's output.
TEST_F(BluetoothctlTest, ListsScansConnectsBrowsesAndReceivesNotifications) {
    BluetoothctlSession ctl(bus_.address());
    // Commands are sent only once the client has started and registered its agent; otherwise the
    // test stops.
    ASSERT_TRUE(ctl.Expect("Agent registered")) << ctl.output();

    ctl.Send("list");
    EXPECT_TRUE(ctl.Expect("Controller 00:1A:7D:DA:71:13 vondrel-sim [default]")) << ctl.output();
    ctl.Send("show");
    EXPECT_TRUE(ctl.Expect("Powered: yes")) << ctl.output();

    ctl.Send("scan on");
    EXPECT_TRUE(ctl.Expect("Discovering: yes")) << ctl.output();
    // ExpectSeen is used because the two devices may be reported in either order, and before or
    // after "Discovering: yes".
    EXPECT_TRUE(ctl.ExpectSeen("[NEW] Device 00:A0:50:00:00:37 MorvasetR37")) << ctl.output();
    EXPECT_TRUE(ctl.ExpectSeen("[NEW] Device 00:A0:50:00:00:31 MorvasetR31")) << ctl.output();
    ctl.Send("scan off");
    EXPECT_TRUE(ctl.Expect("Discovering: no")) << ctl.output();
    ctl.Send("devices");
    // This must match output after "Discovering: no", so it comes from the devices listing or
    // later, not from the scan's [NEW] line.
    EXPECT_TRUE(ctl.Expect("Device 00:A0:50:00:00:31 MorvasetR31")) << ctl.output();

    ctl.Send("connect 00:A0:50:00:00:37");
    EXPECT_TRUE(ctl.Expect("Connection successful")) << ctl.output();
    // The link being up is not enough: list-attributes below needs the services to be resolved
    // first.
    EXPECT_TRUE(ctl.Expect("ServicesResolved: yes")) << ctl.output();

    ctl.Send("menu gatt");
    ctl.Send("list-attributes 00:A0:50:00:00:37");
    // The paths are consumed in this order, so the client must list them in this order.
    for (const char* path : {"/service0010/char0011", "/service0010/char0013/desc0015",
                             "/service0010/char0016/desc0018", "/service0010/char0019/desc001b"}) {
        EXPECT_TRUE(ctl.Expect(kR37Path + path)) << path << "\n" << ctl.output();
    }
    ctl.Send("select-attribute " + kR37Path + "/service0010/char0019");
    // Notifications are turned on for the characteristic picked by select-attribute just before.
    ctl.Send("notify on");
    EXPECT_TRUE(ctl.Expect("Notify started")) << ctl.output();
    EXPECT_TRUE(ctl.Expect("char0019 Value:")) << ctl.output();
    // The counting pattern: sequence 1 little-endian, then bytes at their positions.
    EXPECT_TRUE(ctl.Expect("01 00 00 00 05 06 07 08")) << ctl.output();
    ctl.Send("notify off");
    EXPECT_TRUE(ctl.Expect("Notify stopped")) << ctl.output();
    // Leaves the gatt menu so that disconnect is run as a main-menu command.
    ctl.Send("back");
    ctl.Send("disconnect 00:A0:50:00:00:37");
    // Connected: no is the confirmation of the disconnect, since no separate success line is
    // waited for.
    EXPECT_TRUE(ctl.Expect("Connected: no")) << ctl.output();
}

// Checks that the R31's attribute paths appear in bluetoothctl's listing after a connect.
TEST_F(BluetoothctlTest, ListsTheR31Handles) {
    BluetoothctlSession ctl(bus_.address());
    ASSERT_TRUE(ctl.Expect("Agent registered")) << ctl.output();
    ctl.Send("scan on");
    // Waits on the simulator knowing the R31 rather than on bluetoothctl's output, pumping the
    // test's own bus client until the predicate holds.
    ASSERT_TRUE(client().WaitFor([&] { return sim().Known(kR31); }));
    ctl.Send("connect 00:A0:50:00:00:31");
    ASSERT_TRUE(ctl.Expect("ServicesResolved: yes")) << ctl.output();
    ctl.Send("menu gatt");
    ctl.Send("list-attributes 00:A0:50:00:00:31");
    // These two paths are expected in this order, each after the resolved services.
    EXPECT_TRUE(ctl.Expect(kR31Path + "/service0026/char0029/desc002b")) << ctl.output();
    EXPECT_TRUE(ctl.Expect(kR31Path + "/service0026/char0030/desc0032")) << ctl.output();
}

}  // namespace
