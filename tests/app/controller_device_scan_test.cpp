#include "app/device_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controller_fake_stack.h"
#include "tests/support/pump.h"

namespace vondrel::testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

TEST(DeviceScanTest, KeepsTheMakersDevicesStrongestFirst) {
    FakeStack stack;
    const auto device = [](const char* name, std::int8_t rssi) {
        FakePeripheral peripheral = FakePeripheral::R37(name);
        peripheral.rssi = rssi;
        return peripheral;
    };
    stack.peripherals[0x01] = device("MorvasetR31", -90);
    stack.peripherals[0x02] = device("xMorvasetR37", -50);
    stack.peripherals[0x03] = device("morvasetR37", -40);
    stack.peripherals[0x04] = device("Headphones", -30);
    stack.peripherals[0x05] = device("MorvasetR37", -70);

    DeviceScan scan;
    ASSERT_EQ(scan.Begin(2), DeviceScan::Start::Started);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return scan.completed(); }));

    EXPECT_THAT(scan.Devices(), ElementsAre(Field(&SeenDevice::address, 0x02), Field(&SeenDevice::address, 0x05),
                                            Field(&SeenDevice::address, 0x01)));
    ASSERT_NE(scan.Find(0x05), nullptr);
    EXPECT_EQ(scan.Find(0x05)->name, "MorvasetR37");
    EXPECT_EQ(scan.Find(0x05)->rssi, -70);
    EXPECT_EQ(scan.Find(0x04), nullptr);
}

TEST(DeviceScanTest, TellsWhyNoDiscoveryRuns) {
    FakeStack stack;
    stack.dongles = 0;
    {
        DeviceScan scan;
        EXPECT_EQ(scan.Begin(2), DeviceScan::Start::NoLeRadio);
    }
    stack.dongles = 1;
    stack.discoverResult = 0x5001C;
    DeviceScan scan;
    EXPECT_EQ(scan.Begin(2), DeviceScan::Start::DiscoveryRefused);
}

}  // namespace
}  // namespace vondrel::testing_support
