// The controller in this process over the system's own Bluetooth stack: the simulated stack's
// service on a private bus named as the system bus, no dongle; registration from a scan, the link
// set up through the stack, records at the socket's reader, battery and charging on screen.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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
#include "tests/support/pump.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"

namespace vondrel {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using testing_support::RecordingView;

// One parameter set: the device's name and address, the handle that must receive the start write,
// the handle that streams, the notify size both the stream and the reader use, and the status
// images expected without and with charging.
struct Model {
    const char* name;
    std::uint64_t address;
    std::uint16_t command;  // declaration handle
    std::uint16_t data;
    std::size_t notifySize;
    std::int32_t imageAt75;  // the battery byte at start
    std::int32_t imageCharging;
};

// gtest prints a Model parameter through this, so failure messages show the model's name rather
// than its raw bytes.
void PrintTo(const Model& model, std::ostream* out) {
    *out << model.name;
}

class SystemStackRelayTest : public ::testing::TestWithParam<Model> {
protected:
    // The environment is changed here, before the test body builds DeviceScan and CVondrelDlg,
    // because those in-process objects find the stack through DBUS_SYSTEM_BUS_ADDRESS; clearing
    // VONDREL_BLED112_PORTS leaves no dongle port to try.
    SystemStackRelayTest() {
        ::unsetenv("VONDREL_BLED112_PORTS");
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        bluezsim::Options options;
        options.advertising_interval = std::chrono::milliseconds(20);
        // bus_ is declared first, so it already exists when the simulator attaches to its address;
        // the 20 ms interval lets the scan see the device quickly.
        sim_ = std::make_unique<bluezsim::Simulator>(bus_.address(), options);
        const Model& model = GetParam();
        // Only this address selects the R37 model; any other address gets the R31 model.
        const bool r37 = model.address == 0x00A050000037;
        sim_->AddDevice({.address = model.address,
                         .model = r37 ? simdevices::MakeR37(model.name) : simdevices::MakeR31(model.name)});
        sim_->SetStream(model.address, model.data, 200, model.notifySize);
    }
    // The simulator is reset in the body, before the members are destroyed, so it leaves while
    // bus_ still exists; unsetting the bus address keeps it from leaking into later tests.
    ~SystemStackRelayTest() override {
        sim_.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // Returns false if PumpUntil gives up before the view's icon equals image.
    bool ShowsImage(std::int32_t image) {
        return testsupport::PumpUntil([&] { return view_.statusIcon == image; });
    }

    bluezsim::PrivateBus bus_;
    std::unique_ptr<bluezsim::Simulator> sim_;
    TempDir dir_;
    RecordingView view_;
};

TEST_P(SystemStackRelayTest, RegistersConnectsRelaysAndShowsTheBattery) {
    const Model& model = GetParam();

    Registration registration;
    {
        // The scan lives in its own block, so it is destroyed before the dialog is built and
        // connects.
        DeviceScan scan;
        ASSERT_EQ(scan.Begin(3), DeviceScan::Start::Started);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return scan.Find(model.address) != nullptr; }));
        // Find is called again because the pointer from the wait is not kept.
        registration = Registration{model.address, scan.Find(model.address)->name};
    }
    EXPECT_EQ(registration.deviceName, model.name);

    CVondrelDlg dlg(view_,
                    ControllerSetup{dir_ / "state", dir_ / "RawData_pipe", UpdateServer{}, [](std::string_view) {}});
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.Register(registration));
    // The reader is set up before the connect click, so records relayed from the first
    // notification reach it.
    RecordReader reader(dir_ / "RawData_pipe", model.notifySize);
    dlg.OnConnectClicked();
    // Either button enabled means the attempt has settled, well or not; linkReady then tells
    // which, and on failure the view's calls are printed.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dlg.disconnectEnabled() || dlg.connectEnabled(); }));
    ASSERT_TRUE(dlg.linkReady()) << ::testing::PrintToString(view_.calls);
    EXPECT_THAT(sim_->Writes(model.address, model.command), Contains(std::vector<std::uint8_t>{0x25}));

    EXPECT_TRUE(ShowsImage(model.imageAt75));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return reader.count() >= 200; })) << reader.count() << " records";

    // Cleared so the Contains check below sees only what the charging change caused.
    view_.calls.clear();
    sim_->SetBattery(model.address, 75, true);
    EXPECT_TRUE(ShowsImage(model.imageCharging));
    EXPECT_THAT(view_.calls,
                Contains("box [" + LookupText(textkey::kDontUseChargingState) + "] [Vondrel] ok information"));
    sim_->SetBattery(model.address, 75, false);
    EXPECT_TRUE(ShowsImage(model.imageAt75));

    // A further 100 records after the battery changes show the stream went on through them.
    const std::uint64_t before = reader.count();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return reader.count() >= before + 100; }));
    const CountingRecords records = reader.records();
    EXPECT_THAT(records.faults(), IsEmpty());
    EXPECT_EQ(records.gaps(), 0u);
    EXPECT_EQ(records.restarts(), 0u);

    // Connect is enabled again at once, while the simulator's link dropping has to be waited for.
    dlg.CloseLink();
    EXPECT_TRUE(dlg.connectEnabled());
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !sim_->Connected(model.address); }));
}

// R37: a reading of 75 maps to the image of 61..79, charging has a characteristic of its own.
// R31: 75 lies above the class-5 upper threshold, charging shows as a reading above 120.
INSTANTIATE_TEST_SUITE_P(Models, SystemStackRelayTest,
                         ::testing::Values(Model{"MorvasetR37", 0x00A050000037, simdevices::r37::kCommand,
                                                 simdevices::r37::kData, 20, 6, 9},
                                           Model{"MorvasetR31", 0x00A050000031, simdevices::r31::kCommand,
                                                 simdevices::r31::kData, 40, 0, 3}),
                         [](const ::testing::TestParamInfo<Model>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vondrel
