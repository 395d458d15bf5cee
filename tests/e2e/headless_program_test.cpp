// The program itself, run as a user runs it: vondrel-headless in a process of its own against the
// simulated dongle, with its state folder and runtime directory in folders of the test's own.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/single_instance.h"
#include "tests/app/temp_dir.h"
#include "tests/e2e/counting_records.h"
#include "tests/e2e/headless_process.h"
#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"
#include "tools/sim-devices/models.h"

namespace vondrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

constexpr std::uint64_t kR37Address = 0x00A050000037;
constexpr std::uint64_t kR31Address = 0x00A050000031;
constexpr std::uint64_t kOtherAddress = 0x00A0500000EE;
constexpr std::size_t kNotifySize = 20;  // what the dongle's link carries
constexpr std::chrono::seconds kDeadline = HeadlessProcess::kDeadline;

// The registration as the program keeps it in its state folder under XDG_DATA_HOME ("data"): the
// address in decimal, then the advertised name.
constexpr char kRegistrationFile[] = "data/Morvaset/BT/Vondrel/address.txt";
const std::string kR37Registration = std::to_string(kR37Address) + "\nMorvasetR37\n";

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
        lines.emplace_back(text.substr(0, end));
    }
    return lines;
}

bool CommandSeen(const bled112sim::Dongle& dongle, std::uint16_t id) {
    const auto commands = dongle.Commands();
    return std::any_of(commands.begin(), commands.end(), [id](const auto& c) { return c.id == id; });
}

class HeadlessProgramTest : public ::testing::Test {
protected:
    HeadlessProgramTest() : dongle_(bled112sim::DongleOptions{.link_path = dir_ / "bled112"}) {
        bled112sim::DeviceConfig r37 = bled112sim::MakeR37(kR37Address);
        r37.rssi = -70;
        bled112sim::DeviceConfig r31 = bled112sim::MakeR31(kR31Address);
        r31.rssi = -40;
        dongle_.AddDevice(std::move(r37));
        dongle_.AddDevice(std::move(r31));
        dongle_.AddDevice(bled112sim::MakeDevice(kOtherAddress, "Keyboard"));
        ::mkdir((dir_ / "data").c_str(), 0700);
        ::mkdir((dir_ / "run").c_str(), 0700);
        UsePorts(dongle_.port_path());
    }

    // VONDREL_BLED112_PORTS for the programs started from now on.
    void UsePorts(const std::string& ports) {
        program_ = std::make_unique<HeadlessProcess>(HeadlessProcess::Environment{
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
            {"VONDREL_BLED112_PORTS", ports},
        });
    }

    void Start(const std::vector<std::string>& arguments) { ASSERT_TRUE(program_->Start(arguments)) << Output(); }
    bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = kDeadline) {
        return program_->WaitFor(condition, timeout);
    }
    int ExitStatus() { return program_->ExitStatus(); }
    int Run(const std::vector<std::string>& arguments) { return program_->Run(arguments); }
    void Signal(int signal) const { program_->Signal(signal); }
    const std::string& Stdout() const { return program_->Stdout(); }
    const std::string& Stderr() const { return program_->Stderr(); }
    std::string Output() const { return program_->Output(); }
    std::uint64_t records() const { return records_.count(); }

    // `run` with the R37 registered, until its records reach the socket's reader.
    void StartRunning(const std::vector<std::string>& arguments) {
        dir_.Write(kRegistrationFile, kR37Registration);
        program_->ReadRecords(dir_ / "run" / "RawData_pipe", &records_);
        ASSERT_NO_FATAL_FAILURE(Start(arguments));
        ASSERT_TRUE(WaitFor([&] { return records() >= 20; })) << records() << " records\n" << Output();
    }

    // The lines of stdout that begin with `prefix`.
    std::size_t CountLines(std::string_view prefix) const {
        const std::vector<std::string> lines = Lines(Stdout());
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }

    TempDir dir_;
    bled112sim::Dongle dongle_;
    CountingRecords records_{kNotifySize};
    std::unique_ptr<HeadlessProcess> program_;
};

TEST_F(HeadlessProgramTest, ScanNamesItsColumnsAndListsTheMakersDevicesWithTheirSignal) {
    ASSERT_EQ(Run({"scan", "2"}), 0) << Output();
    const std::vector<std::string> lines = Lines(Stdout());
    ASSERT_FALSE(lines.empty()) << Output();
    EXPECT_EQ(lines[0], "ADDRESS       SIGNAL    NAME");
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
                UnorderedElementsAre("00A050000031   -40 dBm  MorvasetR31", "00A050000037   -70 dBm  MorvasetR37"));
}

TEST_F(HeadlessProgramTest, RegistersASeenDeviceAndForgetsIt) {
    for (const char* address : {"00:a0:50:00:00:37", "00-A0-50-00-00-37", "00A050000037"}) {
        ASSERT_EQ(Run({"register", address}), 0) << address << "\n" << Output();
        EXPECT_EQ(dir_.Read(kRegistrationFile), kR37Registration) << address;
        EXPECT_THAT(Stdout(), StartsWith("Searching for 00A050000037 for up to 15 seconds"));
        EXPECT_THAT(Stdout(), HasSubstr("Registered MorvasetR37 (00A050000037)"));

        EXPECT_EQ(Run({"forget"}), 0) << Output();
        EXPECT_FALSE(std::filesystem::exists(dir_ / kRegistrationFile));
    }
    EXPECT_EQ(Run({"forget"}), 1) << Output();
}

// The registration is what a running program works with: it is not pulled away under it.
TEST_F(HeadlessProgramTest, ForgetIsRefusedWhileARunHoldsTheRegistration) {
    dir_.Write(kRegistrationFile, kR37Registration);
    {
        const SingleInstance running(dir_ / "run");
        ASSERT_FALSE(running.anotherIsRunning());
        EXPECT_EQ(Run({"forget"}), 1) << Output();
        EXPECT_THAT(Stderr(), HasSubstr("stop it first"));
        EXPECT_EQ(dir_.Read(kRegistrationFile), kR37Registration);
    }
    EXPECT_EQ(Run({"forget"}), 0) << Output();
}

// Names come from the air and the language code from a file: neither may drive the terminal, and
// the registration keeps the name as it was advertised.
TEST_F(HeadlessProgramTest, OutsideTextReachesTheTerminalOnlyAsPrintableCharacters) {
    constexpr std::uint64_t kAddress = 0x00A050000099;
    const std::string name = "Morvaset\x1b]0;owned\x07\x1b[2JR37";
    dongle_.AddDevice(bled112sim::MakeDevice(kAddress, name));
    dir_.Write("data/Morvaset/BT/Vondrel/language.txt", "\x1b[2J\n");

    ASSERT_EQ(Run({"register", "00A050000099"}), 0) << Output();
    EXPECT_EQ(dir_.Read(kRegistrationFile), std::to_string(kAddress) + "\n" + name + "\n");
    std::string seen = Output();
    EXPECT_EQ(Run({"status"}), 0) << Output();
    seen += Output();
    // A device of another kind: the link set-up fails and the run ends.
    EXPECT_EQ(Run({"run", "--trace"}), 3) << Output();
    seen += Output();
    EXPECT_THAT(seen, HasSubstr("Morvaset?]0;owned??[2JR37"));
    EXPECT_THAT(seen, Not(HasSubstr("\x1b")));
    EXPECT_THAT(seen, Not(HasSubstr("\x07")));
}

TEST_F(HeadlessProgramTest, RegisterOfADeviceNotAroundFails) {
    EXPECT_EQ(Run({"register", "001122334455"}), 1) << Output();
    EXPECT_THAT(Stderr(), HasSubstr("001122334455 was not seen"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / kRegistrationFile));
}

TEST_F(HeadlessProgramTest, RunWithoutARegistrationFails) {
    EXPECT_EQ(Run({"run"}), 1) << Output();
    EXPECT_THAT(Stderr(), HasSubstr("No device is registered"));
    EXPECT_FALSE(CommandSeen(dongle_, bled112sim::bgapi::kGapConnectDirect));
}

// A device or a named pipe where a state file belongs reads as no file: the program neither reads
// the device for ever nor waits for a writer.
TEST_F(HeadlessProgramTest, StateFilesThatAreDevicesOrPipesReadAsMissing) {
    const std::filesystem::path folder = dir_ / "data/Morvaset/BT/Vondrel";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink("/dev/zero", dir_ / kRegistrationFile);
    ASSERT_EQ(::mkfifo((folder / "language.txt").c_str(), 0600), 0);

    ASSERT_EQ(Run({"status"}), 0) << Output();
    EXPECT_THAT(Stdout(), HasSubstr("Registered device: none"));
    EXPECT_THAT(Stdout(), HasSubstr("Language: kr"));
    EXPECT_EQ(Run({"run"}), 1) << Output();
    EXPECT_THAT(Stderr(), HasSubstr("No device is registered"));
}

// A link planted where the socket belongs is not followed: the run says what stands there and what
// to do about it, and the link and what it points at stay as they were.
TEST_F(HeadlessProgramTest, ALinkInTheSocketsPlaceIsToldAndLeftAlone) {
    const std::filesystem::path socket = dir_ / "run" / "RawData_pipe";
    dir_.Write(kRegistrationFile, kR37Registration);
    dir_.Write("elsewhere", "keep me");
    std::filesystem::create_symlink(dir_ / "elsewhere", socket);

    EXPECT_EQ(Run({"run"}), 1) << Output();
    EXPECT_EQ(
        CountLines("Nothing can be relayed: a link, a file or another user's socket stands at " + socket.string()), 1)
        << Output();
    EXPECT_THAT(Output(), Not(HasSubstr("Relaying to the socket")));
    EXPECT_TRUE(std::filesystem::is_symlink(socket));
    EXPECT_EQ(dir_.Read("elsewhere"), "keep me");
}

class MalformedArgumentsTest : public HeadlessProgramTest,
                               public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(MalformedArgumentsTest, AreRefusedWithExitTwo) {
    EXPECT_EQ(Run(GetParam()), 2) << Output();
    EXPECT_FALSE(Stderr().empty());
    EXPECT_TRUE(dongle_.Commands().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedArgumentsTest,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"frobnicate"},
                      std::vector<std::string>{"scan", "1"}, std::vector<std::string>{"scan", "62"},
                      std::vector<std::string>{"scan", "2s"}, std::vector<std::string>{"register"},
                      std::vector<std::string>{"register", "00A05000003"},
                      std::vector<std::string>{"register", "00A05000003G"},
                      std::vector<std::string>{"register", "00:A0-50-00-00-37"},
                      std::vector<std::string>{"language", "xx"}, std::vector<std::string>{"status", "now"},
                      std::vector<std::string>{"forget", "now"}, std::vector<std::string>{"run", "--again"}));

// Ctrl-C or the service manager: the link ends in order and the program reports success.
class StopSignalTest : public HeadlessProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, RunRelaysRecordsUntilTheSignalThenDisconnects) {
    ASSERT_NO_FATAL_FAILURE(StartRunning({"run"}));
    EXPECT_THAT(records_.faults(), ::testing::IsEmpty());

    Signal(GetParam());
    EXPECT_EQ(ExitStatus(), 0) << Output();
    EXPECT_TRUE(CommandSeen(dongle_, bled112sim::bgapi::kConnectionDisconnect));
    EXPECT_TRUE(dongle_.WaitUntil([&] { return !dongle_.ConnectionOf(kR37Address); }, kDeadline));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

void EndLinkFromTheDevice(bled112sim::Dongle& dongle) {
    dongle.DisconnectDevice(kR37Address);
}

struct LinkEnd {
    const char* name;
    void (*end)(bled112sim::Dongle&);
};

void PrintTo(const LinkEnd& end, std::ostream* out) {
    *out << end.name;
}

class LinkEndTest : public HeadlessProgramTest, public ::testing::WithParamInterface<LinkEnd> {};

TEST_P(LinkEndTest, EndsTheRunWithExitThree) {
    ASSERT_NO_FATAL_FAILURE(StartRunning({"run"}));
    GetParam().end(dongle_);
    EXPECT_EQ(ExitStatus(), 3) << Output();
    EXPECT_FALSE(dongle_.ConnectionOf(kR37Address));
}

INSTANTIATE_TEST_SUITE_P(Ways, LinkEndTest,
                         ::testing::Values(LinkEnd{"DeviceEndsTheLink", EndLinkFromTheDevice},
                                           LinkEnd{"DongleUnplugged", [](bled112sim::Dongle& d) { d.Unplug(); }}),
                         [](const ::testing::TestParamInfo<LinkEnd>& info) { return std::string(info.param.name); });

TEST_F(HeadlessProgramTest, RunWithReconnectConnectsAgainUntilStopped) {
    ASSERT_NO_FATAL_FAILURE(StartRunning({"run", "--reconnect"}));
    EndLinkFromTheDevice(dongle_);
    ASSERT_FALSE(dongle_.ConnectionOf(kR37Address));
    const std::uint64_t before = records();
    ASSERT_TRUE(WaitFor([&] { return dongle_.ConnectionOf(kR37Address) && records() >= before + 20; }))
        << records() - before << " records after the link ended\n"
        << Output();
    EXPECT_THAT(records_.faults(), ::testing::IsEmpty());

    Signal(SIGTERM);
    EXPECT_EQ(ExitStatus(), 0) << Output();
}

// Each try fails at once while the dongle is away; the next follows a few seconds later (5), not
// when the set-up limit of the failed try (30 s) is over. A dongle named in VONDREL_BLED112_PORTS
// sends no hot-plug message when it comes back: the next try finds it all the same.
TEST_F(HeadlessProgramTest, RunWithReconnectTriesAgainWhileTheDongleIsAwayAndUsesItWhenItIsBack) {
    ASSERT_NO_FATAL_FAILURE(StartRunning({"run", "--reconnect"}));
    dongle_.Unplug();
    EXPECT_TRUE(WaitFor([&] { return CountLines("connecting again") >= 3; }, std::chrono::seconds(25))) << Output();

    dongle_.Replug();
    const std::uint64_t before = records();
    EXPECT_TRUE(WaitFor([&] { return dongle_.ConnectionOf(kR37Address) && records() >= before + 20; }))
        << records() - before << " records after the dongle came back\n"
        << Output();

    Signal(SIGTERM);
    EXPECT_EQ(ExitStatus(), 0) << Output();
}

// A dongle that answers a step of the link set-up and then never completes it.
TEST_F(HeadlessProgramTest, RunEndsWhenTheLinkDropsDuringALinkSetUpStep) {
    dongle_.DropLinkDuringProcedure(bled112sim::bgapi::kConnectionTimeout, bled112sim::bgapi::kAttclientReadByType);
    dir_.Write(kRegistrationFile, kR37Registration);
    EXPECT_EQ(Run({"run"}), 3) << Output();
}

TEST_F(HeadlessProgramTest, AStopSignalEndsARunWhoseLinkSetUpStepNeverCompletes) {
    dongle_.LeaveProcedureIncomplete(bled112sim::bgapi::kAttclientReadByType);
    dir_.Write(kRegistrationFile, kR37Registration);
    ASSERT_NO_FATAL_FAILURE(Start({"run"}));
    ASSERT_TRUE(WaitFor([&] { return CommandSeen(dongle_, bled112sim::bgapi::kAttclientReadByType); })) << Output();

    Signal(SIGTERM);
    // Well before the 30 s that the step would otherwise be given.
    EXPECT_TRUE(dongle_.WaitUntil([&] { return !dongle_.ConnectionOf(kR37Address); }, std::chrono::seconds(20)));
    // The failed step ends the link too; the stop that caused it decides the exit status.
    EXPECT_EQ(ExitStatus(), 0) << Output();
}

// A dongle that hangs answers none of the commands that end the link and close the port: a stop
// waits for it briefly, not a command time-out for each of them.
enum class StallMoment { WhileTheStreamRuns, WhileALinkSetUpStepWaits };

class StallTest : public HeadlessProgramTest, public ::testing::WithParamInterface<StallMoment> {
protected:
    void Reach(StallMoment moment) {
        if (moment == StallMoment::WhileTheStreamRuns) {
            ASSERT_NO_FATAL_FAILURE(StartRunning({"run", "--reconnect"}));
            return;
        }
        // The step's command was answered; the completion is what the dongle was about to send.
        dongle_.LeaveProcedureIncomplete(bled112sim::bgapi::kAttclientReadByType);
        dir_.Write(kRegistrationFile, kR37Registration);
        ASSERT_NO_FATAL_FAILURE(Start({"run", "--reconnect"}));
        ASSERT_TRUE(WaitFor([&] { return CommandSeen(dongle_, bled112sim::bgapi::kAttclientReadByType); })) << Output();
    }
};

TEST_P(StallTest, AStopSignalEndsTheRunWithinThreeSeconds) {
    ASSERT_NO_FATAL_FAILURE(Reach(GetParam()));
    dongle_.Stall(std::chrono::seconds(60));
    const auto signalled = std::chrono::steady_clock::now();
    Signal(SIGTERM);
    EXPECT_EQ(ExitStatus(), 0) << Output();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3)) << Output();
}

INSTANTIATE_TEST_SUITE_P(Moments, StallTest,
                         ::testing::Values(StallMoment::WhileTheStreamRuns, StallMoment::WhileALinkSetUpStepWaits),
                         [](const ::testing::TestParamInfo<StallMoment>& info) {
                             return info.param == StallMoment::WhileTheStreamRuns ? "WhileTheStreamRuns"
                                                                                  : "WhileALinkSetUpStepWaits";
                         });

// A dongle keeps the links of a host program that was killed; the device behind such a link stops
// advertising. The next program frees it.
TEST_F(HeadlessProgramTest, ALinkLeftByAKilledRunIsEndedByTheNextProgram) {
    ASSERT_NO_FATAL_FAILURE(StartRunning({"run"}));
    Signal(SIGKILL);
    ASSERT_EQ(ExitStatus(), 128 + SIGKILL);
    ASSERT_TRUE(dongle_.ConnectionOf(kR37Address));

    ASSERT_EQ(Run({"scan", "2"}), 0) << Output();
    EXPECT_THAT(Stdout(), HasSubstr("MorvasetR37"));
    EXPECT_FALSE(dongle_.ConnectionOf(kR37Address));
}

// Each port that could not be used is named, with what stood in the way.
TEST_F(HeadlessProgramTest, APortThatIsNotThereIsReportedAsSuch) {
    UsePorts((dir_ / "ttyACM9").string());
    EXPECT_EQ(Run({"scan", "2"}), 1) << Output();
    EXPECT_THAT(Stderr(), HasSubstr("ttyACM9: no such device"));

    // No radio is a failure like any other, not a link that ended.
    dir_.Write(kRegistrationFile, kR37Registration);
    EXPECT_EQ(Run({"run"}), 1) << Output();
    EXPECT_THAT(Stdout(), HasSubstr("ttyACM9: no such device"));
}

TEST_F(HeadlessProgramTest, HelpAndVersionGoToStandardOutput) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"run", "--help"}, {"scan", "--help"}, {"language", "--help"}, {"--version"}}) {
        EXPECT_EQ(Run(arguments), 0) << arguments[0] << "\n" << Output();
        EXPECT_FALSE(Stdout().empty()) << arguments[0];
        EXPECT_TRUE(Stderr().empty()) << Output();
        for (const std::string& line : Lines(Stdout()))
            EXPECT_LE(line.size(), 80u) << line;
    }
    ASSERT_EQ(Run({"--help"}), 0);
    for (const char* topic : {"RawData_pipe", "62-byte", "VONDREL_BLED112_PORTS", "Exit status", "address.txt"})
        EXPECT_THAT(Stdout(), HasSubstr(topic));
    EXPECT_TRUE(dongle_.Commands().empty());
}

TEST_F(HeadlessProgramTest, LanguageIsShownSetAndKeptInTheWindowsFile) {
    ASSERT_EQ(Run({"language"}), 0) << Output();
    EXPECT_THAT(Stdout(), HasSubstr("kr"));
    ASSERT_EQ(Run({"language", "en"}), 0) << Output();
    EXPECT_EQ(dir_.Read("data/Morvaset/BT/Vondrel/language.txt"), "en\n");
    dir_.Write(kRegistrationFile, kR37Registration);
    ASSERT_EQ(Run({"status"}), 0) << Output();
    EXPECT_THAT(Stdout(), HasSubstr("Language: en (english)"));
    EXPECT_THAT(Stdout(), HasSubstr("Registered device: MorvasetR37 (00A050000037)"));
}

// The window reads only the program's own codes: an ISO code is kept as the program's.
TEST_F(HeadlessProgramTest, LanguageTakesTheIsoCodesAndKeepsTheProgramsOwn) {
    for (const auto& [given, kept] : std::vector<std::pair<std::string, std::string>>{
             {"ko", "kr"}, {"zh", "cn"}, {"ja", "jp"}, {"ru", "ru"}, {"jp", "jp"}}) {
        ASSERT_EQ(Run({"language", given}), 0) << given << "\n" << Output();
        EXPECT_EQ(dir_.Read("data/Morvaset/BT/Vondrel/language.txt"), kept + "\n") << given;
    }
    for (const char* wrong : {"KO", "kor", "zh-CN", ""}) {
        EXPECT_EQ(Run({"language", wrong}), 2) << wrong << "\n" << Output();
        EXPECT_EQ(dir_.Read("data/Morvaset/BT/Vondrel/language.txt"), "jp\n") << wrong;
    }
}

// No language chosen: the window's messages come in Korean, after one note in English. A language
// chosen while the run goes on is followed from then on.
TEST_F(HeadlessProgramTest, RunNotesTheKoreanDefaultOnceAndFollowsALanguageChosenMeanwhile) {
    constexpr char kNote[] = "Note: these messages are in Korean until a language is chosen";
    ASSERT_NO_FATAL_FAILURE(StartRunning({"run"}));
    ASSERT_TRUE(WaitFor([&] { return CountLines("장치가 연결되었습니다.") == 1; })) << Output();
    EXPECT_LT(Stdout().find(kNote), Stdout().find("장치가 연결되었습니다.")) << Output();

    dir_.Write("data/Morvaset/BT/Vondrel/language.txt", "en\n");
    ASSERT_TRUE(WaitFor([&] { return CountLines("Messages are now in english (en)") == 1; })) << Output();
    EndLinkFromTheDevice(dongle_);
    EXPECT_EQ(ExitStatus(), 3) << Output();
    EXPECT_EQ(CountLines("The connection to the device has ended."), 1u) << Output();
    EXPECT_EQ(CountLines(kNote), 1u) << Output();
    EXPECT_EQ(dir_.Read("data/Morvaset/BT/Vondrel/language.txt"), "en\n");
}

// What runs and holds the radio, its link, and the battery class in words.
TEST_F(HeadlessProgramTest, StatusSaysWhatRunsItsLinkAndTheBatteryClassInWords) {
    const std::string battery = "data/Morvaset/BT/Vondrel/batteryState.txt";
    for (const auto& [kept, words] : std::vector<std::pair<std::string, std::string>>{
             {"5", "battery class 5: high"}, {"1", "battery class 1: very low"}, {"9", "battery class 9: unknown"}}) {
        dir_.Write(battery, kept + "\n");
        ASSERT_EQ(Run({"status"}), 0) << Output();
        EXPECT_THAT(Stdout(), HasSubstr("Battery kept: " + words)) << Output();
    }
    EXPECT_THAT(Stdout(), HasSubstr("Active: no run and no window\nLink: none\n"));

    ASSERT_NO_FATAL_FAILURE(StartRunning({"run"}));
    HeadlessProcess status({{"XDG_DATA_HOME", (dir_ / "data").string()}, {"XDG_RUNTIME_DIR", (dir_ / "run").string()}});
    ASSERT_EQ(status.Run({"status"}), 0) << status.Output();
    EXPECT_THAT(status.Stdout(), HasSubstr("Active: vondrel-headless run, holding the radio"));
    EXPECT_THAT(status.Stdout(), HasSubstr("Link: up, relaying\n"));
    EndLinkFromTheDevice(dongle_);
    EXPECT_EQ(ExitStatus(), 3) << Output();
    ASSERT_EQ(status.Run({"status"}), 0) << status.Output();
    EXPECT_THAT(status.Stdout(), HasSubstr("Active: no run and no window"));
}

// The R37 reports its battery and its charging once a second each: a person reads when charging
// begins and ends, not every second.
TEST_F(HeadlessProgramTest, RunSaysChargingAndItsWarningWhenChargingBeginsAndEnds) {
    dir_.Write("data/Morvaset/BT/Vondrel/language.txt", "en\n");
    ASSERT_NO_FATAL_FAILURE(StartRunning({"run"}));
    // The message box's text as one line.
    constexpr char kWarning[] = "The device is charging. Please do not use it while it charges.";
    dongle_.SetCharging(kR37Address, true);
    ASSERT_TRUE(WaitFor([&] { return CountLines("charging") == 1; })) << Output();
    const auto chargeBytes = [&] { return dongle_.NotificationsSent(kR37Address, simdevices::r37::kCharge); };
    const std::uint64_t before = chargeBytes();
    ASSERT_TRUE(WaitFor([&] { return chargeBytes() >= before + 3; })) << Output();
    dongle_.SetCharging(kR37Address, false);
    ASSERT_TRUE(WaitFor([&] { return Lines(Stdout()).back().starts_with("battery"); })) << Output();
    EndLinkFromTheDevice(dongle_);
    EXPECT_EQ(ExitStatus(), 3) << Output();
    EXPECT_EQ(CountLines("charging"), 1u) << Output();
    EXPECT_EQ(CountLines(kWarning), 1u) << Output();
}

// What a person reads while the run goes on: the socket, the link, the battery in words and, when
// asked, the records relayed.
TEST_F(HeadlessProgramTest, RunTellsAPersonWhatHappens) {
    dir_.Write("data/Morvaset/BT/Vondrel/language.txt", "en\n");
    ASSERT_NO_FATAL_FAILURE(StartRunning({"run", "--stats"}));
    EXPECT_TRUE(WaitFor([&] { return CountLines("records relayed: ") >= 1 && CountLines("battery") >= 1; }))
        << Output();
    EXPECT_EQ(CountLines("A reader connected to the socket"), 1u) << Output();
    program_->StopReading();
    EXPECT_TRUE(WaitFor([&] { return CountLines("The reader left the socket") == 1; })) << Output();
    Signal(SIGTERM);
    EXPECT_EQ(ExitStatus(), 0) << Output();
    EXPECT_EQ(CountLines("Relaying to the socket " + (dir_ / "run" / "RawData_pipe").string()), 1u) << Output();
    EXPECT_EQ(CountLines("Link up"), 1u) << Output();
    EXPECT_EQ(CountLines("trace: "), 0u) << Output();
}

}  // namespace
}  // namespace vondrel
