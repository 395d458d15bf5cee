/*
 * Tests DeviceScan and PairingAnswers against FakeStack. The cases cover which peripherals a scan
 * keeps and in what order, and when PruneStale drops one. They also cover how pairing questions
 * are answered and traced, and that answers stop once the PairingAnswers object ends. The last
 * case checks which reason Begin gives when discovery cannot run.
 */
#include "app/device_scan.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/pairing_answers.h"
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
    // Expected: a name with an extra leading letter is still kept, while one differing only in the
    // case of its first letter is dropped, as is the unrelated name. The kept devices are sorted
    // by signal: -50, -70, -90.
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

TEST(DeviceScanTest, DropsADeviceOnlyWhenUnseenForMoreThanFifteenSeconds) {
    FakeStack stack;
    stack.peripherals[0x01] = FakePeripheral::R37();
    DeviceScan scan;
    int changes = 0;
    scan.OnChanged([&] { ++changes; });
    ASSERT_EQ(scan.Begin(2), DeviceScan::Start::Started);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return scan.completed(); }));
    ASSERT_NE(scan.Find(0x01), nullptr);
    // At least one change notification is expected; the exact count is not fixed.
    EXPECT_GE(changes, 1);

    const std::uint32_t seen = scan.Find(0x01)->lastSeen;
    // Exactly kStaleAfterMs after the sighting, the device stays; only a later tick removes it.
    // PruneStale reports true only when it removed something, so the repeat below gives false.
    EXPECT_FALSE(scan.PruneStale(seen + DeviceScan::kStaleAfterMs));
    EXPECT_NE(scan.Find(0x01), nullptr);
    // A clock reading from before the sighting (another thread's older tick) keeps it too.
    EXPECT_FALSE(scan.PruneStale(seen - 1000));
    EXPECT_TRUE(scan.PruneStale(seen + DeviceScan::kStaleAfterMs + 1));
    EXPECT_EQ(scan.Find(0x01), nullptr);
    EXPECT_FALSE(scan.PruneStale(seen + DeviceScan::kStaleAfterMs + 1));
}

TEST(PairingAnswersTest, AcceptsComparisonsAndGivesTheFixedPasskeyAndPin) {
    zorBluetooth::CzorBluetoothManager manager;
    std::vector<std::string> trace;
    {
        PairingAnswers answers(manager, [&](std::string_view line) { trace.emplace_back(line); });
        bool compared = false, confirmed = false;
        std::uint32_t passkey = 0;
        std::string pin;
        // Address 0x1234 shows as 4660 in the trace. Only the comparison and the notification are
        // traced, while the comparison and the confirmation are accepted and the passkey and PIN
        // requests get fixed answers.
        manager.OnNumericComparison.Raise(&manager, nullptr, 0x1234, 987654, compared);
        manager.OnPasskeyNotification.Raise(&manager, nullptr, 0x1234, 123456);
        manager.OnPasskeyRequest.Raise(&manager, nullptr, 0x1234, passkey);
        manager.OnPinRequest.Raise(&manager, nullptr, 0x1234, pin);
        manager.OnConfirm.Raise(&manager, nullptr, 0x1234, confirmed);
        EXPECT_TRUE(compared);
        EXPECT_TRUE(confirmed);
        EXPECT_EQ(passkey, 439563u);
        EXPECT_EQ(pin, "0551");
        EXPECT_THAT(trace,
                    ElementsAre("4660 Numeric comparision Number987654", "4660 Passkey notification Passkey123456"));
    }
    // Unhooked with its end: a later question goes unanswered.
    std::uint32_t passkey = 0;
    manager.OnPasskeyRequest.Raise(&manager, nullptr, 0x1234, passkey);
    EXPECT_EQ(passkey, 0u);
}

TEST(DeviceScanTest, TellsWhyNoDiscoveryRuns) {
    FakeStack stack;
    stack.dongles = 0;
    {
        // The first scan is scoped so that it ends before the stack is changed and the second scan
        // starts.
        DeviceScan scan;
        EXPECT_EQ(scan.Begin(2), DeviceScan::Start::NoLeRadio);
    }
    stack.dongles = 1;
    // With a radio present, a discovery call returning this code makes Begin report
    // DiscoveryRefused rather than NoLeRadio.
    stack.discoverResult = 0x5001C;
    DeviceScan scan;
    EXPECT_EQ(scan.Begin(2), DeviceScan::Start::DiscoveryRefused);
}

}  // namespace
}  // namespace vondrel::testing_support
