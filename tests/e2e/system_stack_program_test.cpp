// The program over the system's own Bluetooth stack: vondrel-headless in a process of its own, the
// simulated stack's service on a private bus named as the system bus, and no dongle unless a test
// plugs one in.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/temp_dir.h"
#include "tests/e2e/counting_records.h"
#include "tests/e2e/headless_process.h"
#include "tests/support/deadline.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"

namespace vondrel {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

constexpr std::uint64_t kR37Address = 0x00A050000037;
constexpr std::uint64_t kR31Address = 0x00A050000031;
constexpr char kRegistrationFile[] = "data/Morvaset/BT/Vondrel/address.txt";

struct Model {
    const char* name;
    std::uint64_t address;
    const char* addressText;
    std::size_t notifySize;  // shorter than a record, so the zeros after it show
    int stopSignal;
};

void PrintTo(const Model& model, std::ostream* out) {
    *out << model.name;
}

constexpr Model kR37{"MorvasetR37", kR37Address, "00A050000037", 20, SIGINT};
constexpr Model kR31{"MorvasetR31", kR31Address, "00A050000031", 40, SIGTERM};

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
        lines.emplace_back(text.substr(0, end));
    }
    return lines;
}

class SystemStackProgramTest : public ::testing::Test {
protected:
    static bluezsim::Options FastOptions() {
        bluezsim::Options options;
        options.advertising_interval = std::chrono::milliseconds(20);
        return options;
    }

    SystemStackProgramTest() {
        for (const Model& model : {kR37, kR31}) {
            bluezsim::DeviceSetup setup{.address = model.address};
            const bool r37 = model.address == kR37Address;
            setup.model = r37 ? simdevices::MakeR37(model.name) : simdevices::MakeR31(model.name);
            setup.rssi = r37 ? -70 : -40;
            sim_.AddDevice(std::move(setup));
            sim_.SetStream(model.address, r37 ? simdevices::r37::kData : simdevices::r31::kData, 200, model.notifySize);
        }
        ::mkdir((dir_ / "data").c_str(), 0700);
        ::mkdir((dir_ / "run").c_str(), 0700);
    }

    HeadlessProcess::Environment Environment() const {
        return {{"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                {"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()},
                {"VONDREL_BLED112_PORTS", std::nullopt}};
    }

    void Register(const Model& model) {
        dir_.Write(kRegistrationFile, std::to_string(model.address) + "\n" + model.name + "\n");
    }

    // `run` with `model` registered, until `count` records have reached the socket's reader.
    void StartRunning(const Model& model, const std::vector<std::string>& arguments, std::uint64_t count = 100) {
        Register(model);
        records_ = std::make_unique<CountingRecords>(model.notifySize);
        program_->ReadRecords(dir_ / "run" / "RawData_pipe", records_.get());
        ASSERT_TRUE(program_->Start(arguments)) << program_->Output();
        ASSERT_TRUE(program_->WaitFor([&] { return records_->count() >= count; })) << records_->count() << " records\n"
                                                                                   << program_->Output();
    }

    bool WaitForRecords(std::uint64_t count) {
        return program_->WaitFor([&] { return records_->count() >= count; });
    }

    bool WaitUntilLinkDown(std::uint64_t address) {
        return program_->WaitFor([&] { return !sim_.Connected(address); });
    }

    TempDir dir_;
    bluezsim::PrivateBus bus_;
    bluezsim::Simulator sim_{bus_.address(), FastOptions()};
    std::unique_ptr<HeadlessProcess> program_ = std::make_unique<HeadlessProcess>(Environment());
    std::unique_ptr<CountingRecords> records_;
};

TEST_F(SystemStackProgramTest, ScanListsTheMakersDevicesWithTheirSignal) {
    ASSERT_EQ(program_->Run({"scan", "2"}), 0) << program_->Output();
    const std::vector<std::string> lines = Lines(program_->Stdout());
    ASSERT_FALSE(lines.empty()) << program_->Output();
    EXPECT_EQ(lines[0], "ADDRESS       SIGNAL    NAME");
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
                UnorderedElementsAre("00A050000031   -40 dBm  MorvasetR31", "00A050000037   -70 dBm  MorvasetR37"));
}

class SystemStackModelTest : public SystemStackProgramTest, public ::testing::WithParamInterface<Model> {};

// Registered from a scan, connected through the stack, every notification relayed as it came,
// zero-filled, in order and without a gap; the stop signal ends the link and the program cleanly.
TEST_P(SystemStackModelTest, RegistersRunsRelaysEveryNotificationAndStopsOnTheSignal) {
    const Model& model = GetParam();
    ASSERT_EQ(program_->Run({"register", model.addressText}), 0) << program_->Output();
    EXPECT_EQ(dir_.Read(kRegistrationFile), std::to_string(model.address) + "\n" + model.name + "\n");
    EXPECT_THAT(program_->Stdout(), HasSubstr(std::string("Registered ") + model.name));

    ASSERT_NO_FATAL_FAILURE(StartRunning(model, {"run"}, 300));
    EXPECT_THAT(records_->faults(), IsEmpty());
    EXPECT_EQ(records_->gaps(), 0u);
    EXPECT_EQ(records_->restarts(), 0u);
    EXPECT_TRUE(sim_.Connected(model.address));

    program_->Signal(model.stopSignal);
    EXPECT_EQ(program_->ExitStatus(), 0) << program_->Output();
    EXPECT_TRUE(WaitUntilLinkDown(model.address));
    EXPECT_THAT(program_->Stdout(), HasSubstr("Link up"));
}

INSTANTIATE_TEST_SUITE_P(Models, SystemStackModelTest, ::testing::Values(kR37, kR31),
                         [](const ::testing::TestParamInfo<Model>& info) { return std::string(info.param.name); });

struct UnansweredCall {
    const char* member;
    const char* path;  // the calls on objects below it
};

void PrintTo(const UnansweredCall& call, std::ostream* out) {
    *out << call.member;
}

class SystemStackUnansweredCallTest : public SystemStackProgramTest,
                                      public ::testing::WithParamInterface<UnansweredCall> {};

// Opening the radio, the scan before connecting, the link's start command and its subscriptions
// wait for the service; a stop signal does not wait for them.
TEST_P(SystemStackUnansweredCallTest, AStopSignalEndsTheRunAtOnce) {
    sim_.LeaveUnanswered(GetParam().member, GetParam().path);
    Register(kR37);
    ASSERT_TRUE(program_->Start({"run"})) << program_->Output();
    ASSERT_TRUE(program_->WaitFor([&] { return sim_.CallsLeftUnanswered() > 0; })) << program_->Output();

    const auto signalled = std::chrono::steady_clock::now();
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->ExitStatus(), 0) << program_->Output();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
}

INSTANTIATE_TEST_SUITE_P(Calls, SystemStackUnansweredCallTest,
                         ::testing::Values(UnansweredCall{"GetManagedObjects", "/"},
                                           UnansweredCall{"StartDiscovery", "/org/bluez/hci0"},
                                           UnansweredCall{"WriteValue", "/org/bluez/hci0/dev_00_A0_50_00_00_37"},
                                           UnansweredCall{"AcquireNotify", "/org/bluez/hci0/dev_00_A0_50_00_00_37"}),
                         [](const ::testing::TestParamInfo<UnansweredCall>& info) {
                             return std::string(info.param.member);
                         });

// A device that advertises 300,000 service UUIDs (13 MB) and a name of 1 MB: the program does not
// read them, so the records keep coming without a gap and a stop signal is answered at once. The
// stream is slow enough for the kernel to hold it while even a sanitizer build takes the signals in.
TEST_F(SystemStackProgramTest, HugePropertiesHoldNeitherTheStreamNorTheStopUp) {
    sim_.SetStream(kR37Address, simdevices::r37::kData, 25, kR37.notifySize);
    ASSERT_NO_FATAL_FAILURE(StartRunning(kR37, {"run"}, 25));
    sim_.SetUuidCount(kR37Address, 300000);
    sim_.SetName(kR37Address, std::string(1'000'000, 'x'));
    const std::uint64_t before = records_->count();
    // Two seconds' worth of records, given ten.
    EXPECT_TRUE(program_->WaitFor([&] { return records_->count() >= before + 50; }, testsupport::kDeadline))
        << records_->count() - before << " records\n"
        << program_->Output();

    const auto signalled = std::chrono::steady_clock::now();
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->ExitStatus(), 0) << program_->Output();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
    EXPECT_EQ(records_->gaps(), 0u);
    EXPECT_THAT(records_->faults(), IsEmpty());
}

TEST_F(SystemStackProgramTest, TheServiceRestartingMidStreamEndsTheRunAsALostLink) {
    ASSERT_NO_FATAL_FAILURE(StartRunning(kR37, {"run"}));
    const std::string before = sim_.unique_name();
    sim_.Restart();
    EXPECT_EQ(program_->ExitStatus(), 3) << program_->Output();
    EXPECT_THAT(program_->Stdout(), HasSubstr("Link ended"));
    EXPECT_THAT(records_->faults(), IsEmpty());

    // Once the service is back, the next run connects through it.
    ASSERT_TRUE(program_->WaitFor([&] { return sim_.unique_name() != before; }));
    ASSERT_NO_FATAL_FAILURE(StartRunning(kR37, {"run"}, 50));
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->ExitStatus(), 0) << program_->Output();
}

TEST_F(SystemStackProgramTest, RunWithReconnectConnectsAgainAfterTheServiceRestarts) {
    ASSERT_NO_FATAL_FAILURE(StartRunning(kR31, {"run", "--reconnect"}));
    sim_.Restart();
    // A stream enabled again starts over from 0.
    ASSERT_TRUE(program_->WaitFor([&] { return records_->restarts() == 1 && sim_.Connected(kR31Address); }))
        << program_->Output();
    const std::uint64_t before = records_->count();
    EXPECT_TRUE(WaitForRecords(before + 100)) << program_->Output();
    EXPECT_THAT(program_->Stdout(), HasSubstr("connecting again"));
    EXPECT_THAT(records_->faults(), IsEmpty());

    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->ExitStatus(), 0) << program_->Output();
    EXPECT_TRUE(WaitUntilLinkDown(kR31Address));
}

// The system bus dies and another takes its place, and with it the service: the link is reported
// ended, and the next try connects over the new bus.
TEST_F(SystemStackProgramTest, RunWithReconnectConnectsAgainAfterTheSystemBusRestarts) {
    ASSERT_NO_FATAL_FAILURE(StartRunning(kR31, {"run", "--reconnect"}));
    bus_.Kill();
    ASSERT_TRUE(program_->WaitFor([&] { return program_->Stdout().find("Link ended") != std::string::npos; }))
        << program_->Output();
    bus_.Start();
    sim_.Restart();
    const std::uint64_t before = records_->count();
    EXPECT_TRUE(WaitForRecords(before + 100)) << program_->Output();
    EXPECT_THAT(records_->faults(), IsEmpty());

    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->ExitStatus(), 0) << program_->Output();
}

// The stack closes the notification socket mid-stream: acquired again, the stream goes on; when
// neither the socket nor property changes can be had again, the link is lost, and --reconnect
// brings the stream back.
TEST_F(SystemStackProgramTest, RunOutlastsTheStackClosingTheNotificationSocket) {
    const std::string data = "/org/bluez/hci0/dev_00_A0_50_00_00_37/service0010/char0019";
    ASSERT_NO_FATAL_FAILURE(StartRunning(kR37, {"run", "--reconnect"}));
    ASSERT_TRUE(sim_.CloseNotifySocket(kR37Address, simdevices::r37::kData));
    ASSERT_TRUE(program_->WaitFor([&] { return records_->restarts() == 1; })) << program_->Output();
    EXPECT_TRUE(WaitForRecords(records_->count() + 100)) << program_->Output();
    EXPECT_THAT(program_->Stdout(), Not(HasSubstr("Link ended")));

    sim_.FailNext("AcquireNotify", data, bluezsim::errors::NotSupported());
    sim_.FailNext("StartNotify", data, bluezsim::errors::NotSupported());
    ASSERT_TRUE(sim_.CloseNotifySocket(kR37Address, simdevices::r37::kData));
    ASSERT_TRUE(program_->WaitFor([&] { return records_->restarts() == 2; })) << program_->Output();
    EXPECT_TRUE(WaitForRecords(records_->count() + 100)) << program_->Output();
    EXPECT_THAT(program_->Stdout(), HasSubstr("connecting again"));
    EXPECT_THAT(records_->faults(), IsEmpty());

    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->ExitStatus(), 0) << program_->Output();
}

// A stack that floods the program faster than it relays: the reading of the stack holds back,
// which --stats counts, and a stop signal still ends the run at once, whatever waits behind it.
TEST_F(SystemStackProgramTest, AStopSignalEndsTheRunAtOnceUnderAFlood) {
    sim_.SetStream(kR37Address, simdevices::r37::kData, 400000, kR37.notifySize);
    ASSERT_NO_FATAL_FAILURE(StartRunning(kR37, {"run", "--stats"}, 20000));
    const auto heldBack = [&] {
        const std::string& out = program_->Stdout();
        const std::size_t at = out.rfind("reading held back ");
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + std::strlen("reading held back "));
    };
    ASSERT_TRUE(program_->WaitFor([&] { return heldBack() > 0; })) << program_->Output();

    const auto stopped = std::chrono::steady_clock::now();
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->ExitStatus(), 0) << program_->Output();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(3));
}

TEST_F(SystemStackProgramTest, ALinkLostToTheDeviceEndsTheRun) {
    ASSERT_NO_FATAL_FAILURE(StartRunning(kR37, {"run"}));
    sim_.DropLink(kR37Address);
    EXPECT_EQ(program_->ExitStatus(), 3) << program_->Output();
}

// Where VONDREL_BLED112_PORTS names no dongle that answers, the system stack is taken; a dongle
// that answers comes first.
TEST_F(SystemStackProgramTest, AStaleDonglePortLeavesTheSystemStackInUse) {
    HeadlessProcess::Environment environment = Environment();
    environment["VONDREL_BLED112_PORTS"] = (dir_ / "ttyACM9").string();
    program_ = std::make_unique<HeadlessProcess>(environment);
    ASSERT_NO_FATAL_FAILURE(StartRunning(kR37, {"run"}));
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->ExitStatus(), 0) << program_->Output();
}

TEST_F(SystemStackProgramTest, ADongleThatAnswersIsPreferredToTheSystemStack) {
    bled112sim::Dongle dongle(bled112sim::DongleOptions{.link_path = dir_ / "bled112"});
    dongle.AddDevice(bled112sim::MakeR37(kR37Address));
    HeadlessProcess::Environment environment = Environment();
    environment["VONDREL_BLED112_PORTS"] = dongle.port_path();
    HeadlessProcess program(environment);

    Register(kR37);
    CountingRecords records(20);  // the dongle's link carries 20 bytes
    program.ReadRecords(dir_ / "run" / "RawData_pipe", &records);
    ASSERT_TRUE(program.Start({"run"}));
    ASSERT_TRUE(program.WaitFor([&] { return records.count() >= 50; })) << program.Output();
    EXPECT_TRUE(dongle.ConnectionOf(kR37Address));
    EXPECT_FALSE(sim_.Connected(kR37Address));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.ExitStatus(), 0) << program.Output();
}

}  // namespace
}  // namespace vondrel
