// The program itself, run as a user runs it: vondrel-headless in a process of its own against the
// simulated dongle, with its state folder and runtime directory in folders of the test's own.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/single_instance.h"
#include "tests/app/temp_dir.h"
#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/models.h"

extern char** environ;

namespace vondrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kR37Address = 0x00A050000037;
constexpr std::uint64_t kR31Address = 0x00A050000031;
constexpr std::uint64_t kOtherAddress = 0x00A0500000EE;
constexpr std::size_t kRecordSize = 62;
constexpr std::size_t kNotifySize = 20;  // what the dongle's link carries
// Generous, for a loaded machine: a run first discovers for 2 s, then sets the link up.
constexpr std::chrono::seconds kDeadline{60};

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
    }

    // No test leaves the program behind.
    void TearDown() override {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        for (int* fd : {&out_.fd, &err_.fd, &socket_.fd}) {
            if (*fd >= 0) ::close(*fd);
        }
    }

    void Start(const std::vector<std::string>& arguments) {
        ASSERT_FALSE(pid_ > 0 && !status_) << "the previous program still runs";
        for (Channel* output : {&out_, &err_}) {
            if (output->fd >= 0) ::close(output->fd);
            output->text.clear();
        }
        status_.reset();

        int out[2];
        int err[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // The signals as a shell leaves them, whatever the test runner did with its own.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGINT, SIGTERM, SIGPIPE})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> argumentStrings{VONDREL_HEADLESS_PROGRAM};
        argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            const bool ours = variable.starts_with("XDG_DATA_HOME=") || variable.starts_with("XDG_RUNTIME_DIR=") ||
                              variable.starts_with("VONDREL_BLED112_PORTS=");
            if (!ours) environment.emplace_back(variable);
        }
        environment.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
        environment.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
        environment.push_back("VONDREL_BLED112_PORTS=" + ports_.value_or(dongle_.port_path()));
        const auto pointers = [](std::vector<std::string>& strings) {
            std::vector<char*> list;
            list.reserve(strings.size() + 1);
            for (std::string& s : strings)
                list.push_back(s.data());
            list.push_back(nullptr);
            return list;
        };
        std::vector<char*> argv = pointers(argumentStrings);
        std::vector<char*> envp = pointers(environment);

        const int error =
            ::posix_spawn(&pid_, VONDREL_HEADLESS_PROGRAM, &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_.fd = out[0];
        err_.fd = err[0];
        if (error != 0) pid_ = -1;
        ASSERT_EQ(error, 0) << std::strerror(error);
    }

    // Moves the program's output and the socket's records meanwhile; false at the deadline.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = kDeadline) {
        const Clock::time_point deadline = Clock::now() + timeout;
        while (!condition()) {
            if (Clock::now() >= deadline) return false;
            Pump();
        }
        return true;
    }

    // The exit status once the program has ended and its output is read; 128 + the signal when a
    // signal ended it, -1 when it did not start or still runs at the deadline.
    int ExitStatus() {
        if (pid_ < 0 || !WaitFor([&] { return status_ && out_.fd < 0 && err_.fd < 0; })) return -1;
        if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
        return 128 + WTERMSIG(*status_);
    }

    int Run(const std::vector<std::string>& arguments) {
        Start(arguments);
        return ExitStatus();
    }

    void Signal(int signal) const { ::kill(pid_, signal); }

    std::uint64_t records() const { return records_; }

    const std::string& Stdout() const { return out_.text; }
    const std::string& Stderr() const { return err_.text; }
    std::string Output() const { return "stdout:\n" + out_.text + "stderr:\n" + err_.text; }

    // `run` with the R37 registered, until its records reach the socket's reader.
    void StartRunning(const std::vector<std::string>& arguments) {
        dir_.Write(kRegistrationFile, kR37Registration);
        reading_ = true;
        ASSERT_NO_FATAL_FAILURE(Start(arguments));
        ASSERT_TRUE(WaitFor([&] { return records_ >= 20; })) << records_ << " records\n" << Output();
    }

    // The reader leaves the socket and does not come back.
    void DisconnectReader() {
        reading_ = false;
        ::close(socket_.fd);
        socket_.fd = -1;
    }

    // The lines of stdout that begin with `prefix`.
    std::size_t CountLines(std::string_view prefix) const {
        const std::vector<std::string> lines = Lines(Stdout());
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }

    TempDir dir_;
    bled112sim::Dongle dongle_;
    std::vector<std::string> badRecords_;
    // VONDREL_BLED112_PORTS for the program; the dongle's port unless set.
    std::optional<std::string> ports_;

private:
    struct Channel {
        int fd = -1;
        std::string text;
    };

    void Pump() {
        if (reading_ && socket_.fd < 0) ConnectReader();
        std::array<pollfd, 3> fds{};
        std::array<Channel*, 3> owners{};
        nfds_t count = 0;
        for (Channel* output : {&out_, &err_, &socket_}) {
            if (output->fd < 0) continue;
            fds[count] = {output->fd, POLLIN, 0};
            owners[count++] = output;
        }
        ::poll(fds.data(), count, 50);
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                owners[i]->text.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(owners[i]->fd);
                owners[i]->fd = -1;
            }
        }
        TakeRecords();
        int status = 0;
        if (pid_ > 0 && !status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    }

    void ConnectReader() {
        socket_.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        (dir_ / "run" / "RawData_pipe").native().copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (::connect(socket_.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(socket_.fd);
            socket_.fd = -1;
        }
    }

    // Each record is a notification of the simulator's counting pattern (a 32-bit sequence number,
    // then sequence + position), then zeros.
    void TakeRecords() {
        std::string& bytes = socket_.text;
        while (bytes.size() >= kRecordSize) {
            std::array<std::uint8_t, kRecordSize> record{};
            std::memcpy(record.data(), bytes.data(), kRecordSize);
            bytes.erase(0, kRecordSize);
            const std::uint32_t sequence =
                record[0] | record[1] << 8 | record[2] << 16 | static_cast<std::uint32_t>(record[3]) << 24;
            std::array<std::uint8_t, kRecordSize> expected{};
            for (std::size_t i = 0; i < kNotifySize; ++i) {
                expected[i] = static_cast<std::uint8_t>(i < 4 ? sequence >> (8 * i) : sequence + i);
            }
            if (record != expected) badRecords_.push_back(::testing::PrintToString(record));
            ++records_;
        }
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
    Channel out_;
    Channel err_;
    Channel socket_;
    bool reading_ = false;
    std::uint64_t records_ = 0;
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
    EXPECT_THAT(badRecords_, ::testing::IsEmpty());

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
    EXPECT_THAT(badRecords_, ::testing::IsEmpty());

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
    ports_ = (dir_ / "ttyACM9").string();
    EXPECT_EQ(Run({"scan", "2"}), 1) << Output();
    EXPECT_THAT(Stderr(), HasSubstr("ttyACM9: no such device"));

    dir_.Write(kRegistrationFile, kR37Registration);
    EXPECT_EQ(Run({"run"}), 3) << Output();
    EXPECT_THAT(Stdout(), HasSubstr("ttyACM9: no such device"));
}

TEST_F(HeadlessProgramTest, HelpAndVersionGoToStandardOutput) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"run", "--help"}, {"scan", "--help"}, {"language", "--help"}, {"--version"}}) {
        EXPECT_EQ(Run(arguments), 0) << arguments[0] << "\n" << Output();
        EXPECT_FALSE(Stdout().empty()) << arguments[0];
        EXPECT_TRUE(Stderr().empty()) << Output();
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

// What a person reads while the run goes on: the socket, the link, the battery in words and, when
// asked, the records relayed.
TEST_F(HeadlessProgramTest, RunTellsAPersonWhatHappens) {
    dir_.Write("data/Morvaset/BT/Vondrel/language.txt", "en\n");
    ASSERT_NO_FATAL_FAILURE(StartRunning({"run", "--stats"}));
    EXPECT_TRUE(WaitFor([&] { return CountLines("records relayed: ") >= 1 && CountLines("battery") >= 1; }))
        << Output();
    EXPECT_EQ(CountLines("A reader connected to the socket"), 1u) << Output();
    DisconnectReader();
    EXPECT_TRUE(WaitFor([&] { return CountLines("The reader left the socket") == 1; })) << Output();
    Signal(SIGTERM);
    EXPECT_EQ(ExitStatus(), 0) << Output();
    EXPECT_EQ(CountLines("Relaying to the socket " + (dir_ / "run" / "RawData_pipe").string()), 1u) << Output();
    EXPECT_EQ(CountLines("Link up"), 1u) << Output();
    EXPECT_EQ(CountLines("trace: "), 0u) << Output();
}

}  // namespace
}  // namespace vondrel
