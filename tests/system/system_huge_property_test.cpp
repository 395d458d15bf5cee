#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/system/bluez_objects.h"
#include "tests/system/system_gatt_fixture.h"

namespace zorBluetooth {
namespace {

using std::chrono::steady_clock;

const std::string kR37Path = "/org/bluez/hci0/dev_00_A0_50_00_00_37";
constexpr auto kPromptly = std::chrono::seconds(3);
// The service and the bus take their time over some 40 MB of signals, the more so on a loaded
// machine; read whole, the UUIDs alone held the bus thread for half a minute.
constexpr auto kThroughTheSignals = std::chrono::seconds(10);

// What the driver does not use is not read, and a name or a UUID list longer than a device's can
// be is malformed: neither is kept, the values before them stay, and neither holds up the bus
// thread or the stream behind it.
TEST_F(SystemGattTest, HugePropertiesAreNeitherKeptNorHoldAnythingUp) {
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    ASSERT_NO_FATAL_FAILURE(SubscribeToData());
    auto* system = dynamic_cast<CzorSystemRadio*>(radio_);
    const auto known = system->Objects().Get(kR37Path, kDeviceInterface);
    ASSERT_TRUE(known.has_value());
    const std::vector<std::string> uuids = *FindTexts(*known, "UUIDs");
    std::string name;
    name.resize(13'000'000, 'x');
    sim_->SetUuidCount(kR37, 300000);
    sim_->SetName(kR37, name);
    const auto sent = steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_LT(steady_clock::now() - sent, kThroughTheSignals);

    const auto device = system->Objects().Get(kR37Path, kDeviceInterface);
    ASSERT_TRUE(device.has_value());
    ASSERT_NE(FindTexts(*device, "UUIDs"), nullptr);
    EXPECT_EQ(*FindTexts(*device, "UUIDs"), uuids);
    EXPECT_EQ(radio_->GetRemoteName(kR37, name), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(name == "MorvasetR37") << name.size() << " bytes";

    const std::size_t before = ValuesOf(0x19).size();
    EXPECT_TRUE(testsupport::PumpUntil([&] { return ValuesOf(0x19).size() >= before + 50; }));
    const auto stop = steady_clock::now();
    client_.Disconnect();
    manager_.Close();
    EXPECT_LT(steady_clock::now() - stop, kPromptly);
}

TEST_F(SystemGattTest, ANameIsTakenUpToTheLongestABluetoothNameCanBe) {
    ASSERT_NO_FATAL_FAILURE(DiscoverDevice(kR37));
    const std::string longest(248, 'n');
    sim_->SetName(kR37, longest);
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        std::string name;
        return radio_->GetRemoteName(kR37, name) == ZOR_ERR_SUCCESS && name == longest;
    }));
    sim_->SetName(kR37, std::string(249, 'm'));
    ASSERT_NO_FATAL_FAILURE(Settle());
    std::string name;
    EXPECT_EQ(radio_->GetRemoteName(kR37, name), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(name == longest) << name.size() << " bytes";
}

}  // namespace
}  // namespace zorBluetooth
