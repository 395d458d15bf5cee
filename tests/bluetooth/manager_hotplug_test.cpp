/*
 * Tests that an open manager adds a radio when a hardware change or a stack's report announces a
 * new adapter, and adds nothing for changes that do not qualify. Before each test the fixture
 * registers a fake dongle factory that lists two ports. After each test it closes the manager and
 * unregisters that factory. Plug broadcasts a hardware change and pumps pending work, so the
 * manager has handled the change before the test checks anything. EventLog records the manager's
 * events so tests can compare them.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "framework/bluetooth/radio_change_message.h"
#include "framework/bluetooth/radio_factory_registry.h"
#include "framework/common/hardware_change_message.h"
#include "framework/common/message_broadcaster.h"
#include "framework/common/result_codes.h"
#include "tests/bluetooth/event_log.h"
#include "tests/bluetooth/fake_radio_factory.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using fake::FakeRadioFactory;
using Names = std::vector<std::string>;

// A device class other than the ports class, used to show that changes of another class are
// ignored.
constexpr zorCommon::zorGuid kOtherClass{0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
// The default instance ID for Arrival. The "not a dongle" case swaps in a different one to show it
// is refused.
constexpr const char* kDongleId = "USB\\VID_2458&PID_0001\\7";

// The defaults describe a dongle arriving on a serial port. Each case overrides only the fields it
// needs to change.
struct Arrival {
    std::string instanceId = kDongleId;
    std::string portName;
    bool arrived = true;
    zorCommon::zorGuid deviceClass = zorCommon::kPortsClassGuid;
};

class ManagerHotPlug : public ::testing::Test {
protected:
    void SetUp() override { CzorRadioFactoryRegistry::Register(ApiBled112, dongles); }
    void TearDown() override {
        manager.Close();
        CzorRadioFactoryRegistry::Unregister(ApiBled112);
    }

    // Broadcasts the change as the device monitor does and waits until the manager has seen it.
    void Plug(const Arrival& change) {
        auto* message = new zorCommon::CzorHardwareChangeMessage(zorCommon::kPortsClassGuid, change.deviceClass,
                                                                 change.instanceId, change.arrived, change.portName);
        zorCommon::Broadcast(message);
        message->Release();
        // Fails the test if pending work could not be pumped, so the checks that follow see the
        // change already handled.
        ASSERT_TRUE(testsupport::PumpPending());
    }

    Names RadioNames() {
        Names names;
        for (std::int32_t index = 0; index < manager.Count(); ++index) {
            std::string name;
            manager.Radio(index)->GetApiName(name);
            names.push_back(name);
        }
        return names;
    }

    // Offers two ports, so an opened manager starts with two BLED112 radios, and a third port
    // brings Count to 3.
    std::shared_ptr<FakeRadioFactory> dongles =
        std::make_shared<FakeRadioFactory>(ApiBled112, Names{"/dev/ttyACM0", "/dev/ttyACM10"});
    CzorBluetoothManager manager;
    fake::EventLog log{manager};
};

TEST_F(ManagerHotPlug, APluggedDongleGetsARadio) {
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
    const std::size_t before = log.Events().size();

    Plug({.portName = "/dev/ttyACM1"});
    // The radio is added asynchronously, so the test pumps until Count reaches 3 instead of
    // checking at once.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return manager.Count() == 3; }));

    EXPECT_EQ(RadioNames(), (Names{"BLED112 (/dev/ttyACM0)", "BLED112 (/dev/ttyACM10)", "BLED112 (/dev/ttyACM1)"}));
    // Exactly one event follows the plug: a StatusChanged for the new radio.
    EXPECT_EQ(log.Events().size(), before + 1);
    EXPECT_EQ(log.Events().back(), "StatusChanged BLED112 (/dev/ttyACM1)");
    // The new radio is appended at index 2, after the radios listed at Open, and is already
    // opened.
    EXPECT_TRUE(manager.Radio(2)->IsOpened());
}

TEST_F(ManagerHotPlug, OtherChangesAddNothing) {
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
    const std::pair<const char*, Arrival> cases[] = {
        {"port already listed", {.portName = "/dev/ttyACM0"}},
        {"removal", {.portName = "/dev/ttyACM2", .arrived = false}},
        {"not a serial port", {.portName = "/dev/ttyACM2", .deviceClass = kOtherClass}},
        {"not a dongle", {.instanceId = "USB\\VID_1234&PID_5678\\1", .portName = "/dev/ttyACM2"}},
    };
    // All cases share one manager, so Count staying at 2 after each plug shows that none added a
    // radio, and made.size() of 2 shows the factory built no extra radio.
    for (const auto& [situation, change] : cases) {
        SCOPED_TRACE(situation);
        Plug(change);
        EXPECT_EQ(manager.Count(), 2);
    }
    EXPECT_EQ(dongles->made.size(), 2u);
}

TEST_F(ManagerHotPlug, OnlyAManagerOpenedForDonglesAddsThem) {
    CzorRadioFactoryRegistry::Register(ApiSystemStack,
                                       std::make_shared<FakeRadioFactory>(ApiSystemStack, Names{"Microsoft"}));
    // Opened for the system stack only, the manager ignores a dongle arrival. After it is reopened
    // with the default Open, the same plug adds a third radio.
    ASSERT_EQ(manager.Open({ApiSystemStack}, true), ZOR_ERR_SUCCESS);
    Plug({.portName = "/dev/ttyACM1"});
    EXPECT_EQ(RadioNames(), Names{"Microsoft"});
    manager.Close();
    CzorRadioFactoryRegistry::Unregister(ApiSystemStack);

    // Reopened with dongles, it takes them again.
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
    Plug({.portName = "/dev/ttyACM1"});
    ASSERT_TRUE(testsupport::PumpUntil([&] { return manager.Count() == 3; }));
}

// A stack that watches its own adapters reports them by name; only arrivals of a kind the manager
// was opened with, and not listed yet, add a radio. Reports are handled in order, so the last
// arrival shows that those before it were handled.
TEST_F(ManagerHotPlug, AReportedRadioArrivalGetsARadio) {
    // Built with no names, so Open lists only the two dongles, and only reported arrivals add
    // system-stack radios.
    auto systemStack = std::make_shared<FakeRadioFactory>(ApiSystemStack);
    CzorRadioFactoryRegistry::Register(ApiSystemStack, systemStack);
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);

    const std::tuple<std::int32_t, const char*, bool> reports[] = {
        {ApiSystemStack, "hci0", false},     // a departure
        {ApiToshiba, "hci0", true},          // a kind without a driver
        {ApiBled112, "/dev/ttyACM0", true},  // a dongle already listed
        {ApiSystemStack, "hci0", true},
        {ApiSystemStack, "hci0", true},  // again, as after the stack's service restarted
        {ApiSystemStack, "hci1", true},
    };
    for (const auto& [kind, name, arrived] : reports)
        ASSERT_EQ(ReportRadioChange(kind, name, arrived), ZOR_ERR_SUCCESS);
    // Of the six reports, only the first hci0 arrival and hci1 add a radio, so Count goes from 2
    // to 4.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return manager.Count() == 4; }));

    EXPECT_EQ(RadioNames(), (Names{"BLED112 (/dev/ttyACM0)", "BLED112 (/dev/ttyACM10)", "hci0", "hci1"}));
    // The repeated hci0 arrival raised no second StatusChanged, and the dongle report built no
    // third dongle radio.
    EXPECT_EQ(log.EventsOf("StatusChanged hci"), (Names{"StatusChanged hci0", "StatusChanged hci1"}));
    EXPECT_EQ(dongles->made.size(), 2u);
    manager.Close();
    CzorRadioFactoryRegistry::Unregister(ApiSystemStack);
}

}  // namespace
