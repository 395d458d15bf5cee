// The whole program over the simulated dongle: discovery and registration, connect and link
// set-up through the BLED112 driver, data to the socket's reader, battery and charging on screen.
#include <cstdint>
#include <cstdlib>
#include <memory>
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
#include "tests/e2e/counting_records.h"
#include "tests/e2e/record_reader.h"
#include "tests/support/deadline.h"
#include "tests/support/pump.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/models.h"

namespace vondrel {
namespace {

using ::testing::Contains;
using testing_support::RecordingView;

constexpr std::uint64_t kR37Address = 0x00A050000037;
constexpr std::uint64_t kR31Address = 0x00A050000031;
constexpr std::size_t kNotifySize = 20;  // what the dongle's link carries

struct Model {
    const char* name;
    std::uint64_t address;
    std::uint16_t commandValueHandle;
    std::int32_t imageAt75;  // the simulator's battery byte at start
    std::int32_t imageCharging;
};

class EndToEndTest : public ::testing::TestWithParam<Model> {
protected:
    EndToEndTest() {
        dongle_.AddDevice(bled112sim::MakeR37(kR37Address));
        dongle_.AddDevice(bled112sim::MakeR31(kR31Address));
        ::setenv("VONDREL_BLED112_PORTS", dongle_.port_path().c_str(), 1);
    }
    ~EndToEndTest() override { ::unsetenv("VONDREL_BLED112_PORTS"); }

    // Waits for the status picture, and returns whether it came.
    bool ShowsImage(std::int32_t image) {
        return testsupport::PumpUntil([&] { return view_.statusIcon == image; });
    }

    bled112sim::Dongle dongle_;
    TempDir dir_;
    RecordingView view_;
};

TEST_P(EndToEndTest, RegistersConnectsRelaysAndShowsTheBattery) {
    const Model& model = GetParam();

    Registration registration;
    {
        DeviceScan scan;
        ASSERT_EQ(scan.Begin(3), DeviceScan::Start::Started);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return scan.Find(model.address) != nullptr; }));
        registration = Registration{model.address, scan.Find(model.address)->name};
    }
    EXPECT_EQ(registration.deviceName, model.name);

    CVondrelDlg dlg(view_,
                    ControllerSetup{dir_ / "state", dir_ / "RawData_pipe", UpdateServer{}, [](std::string_view) {}});
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.Register(registration));
    RecordReader reader(dir_ / "RawData_pipe", kNotifySize);
    dlg.OnConnectClicked();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dlg.disconnectEnabled() || dlg.connectEnabled(); }));
    ASSERT_TRUE(dlg.linkReady()) << ::testing::PrintToString(view_.calls);

    const auto writes = dongle_.Writes();
    EXPECT_THAT(writes, Contains(::testing::AllOf(
                            ::testing::Field(&bled112sim::WriteRecord::handle, model.commandValueHandle),
                            ::testing::Field(&bled112sim::WriteRecord::value, std::vector<std::uint8_t>{0x25}))));

    EXPECT_TRUE(ShowsImage(model.imageAt75));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return reader.count() >= 200; })) << reader.count() << " records";

    view_.calls.clear();
    dongle_.SetCharging(model.address, true);
    EXPECT_TRUE(ShowsImage(model.imageCharging));
    EXPECT_THAT(view_.calls,
                Contains("box [" + LookupText(textkey::kDontUseChargingState) + "] [Vondrel] ok information"));
    dongle_.SetCharging(model.address, false);
    EXPECT_TRUE(ShowsImage(model.imageAt75));

    const std::uint64_t before = reader.count();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return reader.count() >= before + 100; }));
    const CountingRecords records = reader.records();
    EXPECT_THAT(records.faults(), ::testing::IsEmpty());
    EXPECT_EQ(records.restarts(), 0u);
    RecordProperty("records", static_cast<int>(records.count()));
    RecordProperty("gaps", static_cast<int>(records.gaps()));

    dlg.CloseLink();
    EXPECT_TRUE(dlg.connectEnabled());
    EXPECT_TRUE(dongle_.WaitUntil([&] { return !dongle_.ConnectionOf(model.address); }, testsupport::kDeadline));
}

// R37: a reading of 75 maps to the image of 61..79, charging has a characteristic of its own.
// R31: 75 lies above the class-5 upper threshold, charging shows as a reading above 120.
INSTANTIATE_TEST_SUITE_P(Models, EndToEndTest,
                         ::testing::Values(Model{"MorvasetR37", kR37Address, bled112sim::r37::kCommand + 1, 6, 9},
                                           Model{"MorvasetR31", kR31Address, bled112sim::r31::kCommand + 1, 0, 3}),
                         [](const ::testing::TestParamInfo<Model>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vondrel
