// The controller in this process over every driver's simulated stack: registration from a scan,
// the link set up through the driver, records at the socket's reader, battery and charging on
// screen.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/device_scan.h"
#include "app/text_keys.h"
#include "app/texts.h"
#include "app/vondrel_dlg.h"
#include "tests/app/controller_recording_view.h"
#include "tests/app/temp_dir.h"
#include "tests/drivers/simulated_stacks.h"
#include "tests/e2e/counting_records.h"
#include "tests/e2e/record_reader.h"
#include "tests/support/pump.h"
#include "tools/sim-devices/models.h"

namespace vondrel {
namespace {

using ::testing::Contains;
using testing_support::RecordingView;

struct Model {
    const char* name;
    std::uint64_t address;
    std::uint16_t command;  // declaration handles
    std::uint16_t data;
    std::size_t notifySize;  // as much of it as the stack's link carries
    std::int32_t imageAt75;  // the battery byte at start
    std::int32_t imageCharging;
};

// R37: a reading of 75 maps to the image of 61..79, charging has a characteristic of its own.
// R31: 75 lies above the class-5 upper threshold, charging shows as a reading above 120.
constexpr Model kR37{"MorvasetR37", zorBluetooth::kR37, simdevices::r37::kCommand, simdevices::r37::kData, 20, 6, 9};
constexpr Model kR31{"MorvasetR31", zorBluetooth::kR31, simdevices::r31::kCommand, simdevices::r31::kData, 40, 0, 3};

template <typename Stack>
class RelayEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if constexpr (requires { stack_.Start(); }) stack_.Start();
        stack_.SimulateDeviceAppears(kR37.address, simdevices::MakeR37(kR37.name, Stack::kNotifySize));
        stack_.SimulateDeviceAppears(kR31.address, simdevices::MakeR31(kR31.name, Stack::kNotifySize));
    }

    bool ShowsImage(std::int32_t image) {
        return testsupport::PumpUntil([&] { return view_.statusIcon == image; });
    }

    void RegistersConnectsRelaysAndShowsTheBattery(const Model& model) {
        const std::size_t notifySize = std::min(model.notifySize, Stack::kNotifySize);
        stack_.SimulateStream(model.address, model.data, 200, notifySize);

        Registration registration;
        {
            DeviceScan scan;
            ASSERT_EQ(scan.Begin(3), DeviceScan::Start::Started);
            ASSERT_TRUE(testsupport::PumpUntil([&] { return scan.Find(model.address) != nullptr; }));
            registration = Registration{model.address, scan.Find(model.address)->name};
        }
        EXPECT_EQ(registration.deviceName, model.name);

        CVondrelDlg dlg(
            view_, ControllerSetup{dir_ / "state", dir_ / "RawData_pipe", UpdateServer{}, [](std::string_view) {}});
        dlg.OnInitDialog();
        ASSERT_TRUE(dlg.Register(registration));
        RecordReader reader(dir_ / "RawData_pipe", notifySize);
        dlg.OnConnectClicked();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return dlg.disconnectEnabled() || dlg.connectEnabled(); }));
        ASSERT_TRUE(dlg.linkReady()) << ::testing::PrintToString(view_.calls);
        EXPECT_THAT(stack_.Writes(model.address, model.command), Contains(std::vector<std::uint8_t>{0x25}));

        EXPECT_TRUE(ShowsImage(model.imageAt75));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return reader.count() >= 200; })) << reader.count() << " records";

        view_.calls.clear();
        stack_.SimulateBattery(model.address, 75, true);
        EXPECT_TRUE(ShowsImage(model.imageCharging));
        EXPECT_THAT(view_.calls,
                    Contains("box [" + LookupText(textkey::kDontUseChargingState) + "] [Vondrel] ok information"));
        stack_.SimulateBattery(model.address, 75, false);
        EXPECT_TRUE(ShowsImage(model.imageAt75));

        const std::uint64_t before = reader.count();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return reader.count() >= before + 100; }));
        const CountingRecords records = reader.records();
        EXPECT_THAT(records.faults(), ::testing::IsEmpty());
        EXPECT_EQ(records.restarts(), 0u);
        // The dongle leaves out what it could not send while the host held the line up.
        if constexpr (Stack::kKeepsEveryNotification) {
            EXPECT_EQ(records.gaps(), 0u);
        } else {
            RecordProperty("gaps", static_cast<int>(records.gaps()));
        }
        RecordProperty("records", static_cast<int>(records.count()));

        dlg.CloseLink();
        EXPECT_TRUE(dlg.connectEnabled());
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !stack_.LinkUp(model.address); }));
    }

    Stack stack_;
    TempDir dir_;
    RecordingView view_;
};
TYPED_TEST_SUITE(RelayEndToEndTest, zorBluetooth::SimulatedStacks, zorBluetooth::StackNames);

TYPED_TEST(RelayEndToEndTest, R37RegistersConnectsRelaysAndShowsTheBattery) {
    this->RegistersConnectsRelaysAndShowsTheBattery(kR37);
}

TYPED_TEST(RelayEndToEndTest, R31RegistersConnectsRelaysAndShowsTheBattery) {
    this->RegistersConnectsRelaysAndShowsTheBattery(kR31);
}

}  // namespace
}  // namespace vondrel
