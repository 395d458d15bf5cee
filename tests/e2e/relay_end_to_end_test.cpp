// The whole program over the simulated dongle: discovery and registration, connect and link
// set-up through the BLED112 driver, data to the socket's reader, battery and charging on screen.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/device_scan.h"
#include "app/text_keys.h"
#include "app/texts.h"
#include "app/vondrel_dlg.h"
#include "platform/message_pump.h"
#include "tests/app/controller_recording_view.h"
#include "tests/app/temp_dir.h"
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
constexpr std::chrono::seconds kDeadline{15};

// The other local program: reads 62-byte records and checks each against the simulator's counting
// pattern (a 32-bit sequence number, then sequence + position), zeros after the notification's
// bytes, and rising sequence numbers.
class Reader {
public:
    explicit Reader(std::filesystem::path path) : path_(std::move(path)), thread_([this] { Run(); }) {}
    ~Reader() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    std::uint64_t records() const { return records_; }
    std::uint64_t gaps() const { return gaps_; }
    std::vector<std::string> faults() {
        std::lock_guard guard(lock_);
        return faults_;
    }

private:
    void Run() {
        while (!stop_ && !Connect())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::array<std::uint8_t, 62> record{};
        std::size_t got = 0;
        while (!stop_) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 50) != 1) continue;
            const ssize_t n = ::read(fd_, record.data() + got, record.size() - got);
            if (n <= 0) return;
            got += static_cast<std::size_t>(n);
            if (got < record.size()) continue;
            got = 0;
            Check(record);
        }
    }

    bool Connect() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path_.native().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return true;
        ::close(fd_);
        fd_ = -1;
        return false;
    }

    void Check(const std::array<std::uint8_t, 62>& record) {
        const std::uint32_t sequence =
            record[0] | record[1] << 8 | record[2] << 16 | static_cast<std::uint32_t>(record[3]) << 24;
        std::array<std::uint8_t, 62> expected{};
        for (std::size_t i = 0; i < kNotifySize; ++i) {
            expected[i] = static_cast<std::uint8_t>(i < 4 ? sequence >> (8 * i) : sequence + i);
        }
        std::lock_guard guard(lock_);
        if (record != expected)
            faults_.push_back("record " + std::to_string(sequence) + " differs from its notification");
        if (records_ > 0 && sequence <= last_)
            faults_.push_back("record " + std::to_string(sequence) + " out of order");
        if (records_ > 0 && sequence > last_ + 1) ++gaps_;
        last_ = sequence;
        ++records_;
    }

    const std::filesystem::path path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> records_{0};
    std::atomic<std::uint64_t> gaps_{0};
    std::uint32_t last_ = 0;
    std::mutex lock_;
    std::vector<std::string> faults_;
    std::thread thread_;
};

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
    Reader reader(dir_ / "RawData_pipe");
    dlg.OnConnectClicked();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dlg.disconnectEnabled() || dlg.connectEnabled(); }));
    ASSERT_TRUE(dlg.linkReady()) << ::testing::PrintToString(view_.calls);

    const auto writes = dongle_.Writes();
    EXPECT_THAT(writes, Contains(::testing::AllOf(
                            ::testing::Field(&bled112sim::WriteRecord::handle, model.commandValueHandle),
                            ::testing::Field(&bled112sim::WriteRecord::value, std::vector<std::uint8_t>{0x25}))));

    EXPECT_TRUE(ShowsImage(model.imageAt75));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return reader.records() >= 200; })) << reader.records() << " records";

    view_.calls.clear();
    dongle_.SetCharging(model.address, true);
    EXPECT_TRUE(ShowsImage(model.imageCharging));
    EXPECT_THAT(view_.calls,
                Contains("box [" + LookupText(textkey::kDontUseChargingState) + "] [Vondrel] ok information"));
    dongle_.SetCharging(model.address, false);
    EXPECT_TRUE(ShowsImage(model.imageAt75));

    const std::uint64_t before = reader.records();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return reader.records() >= before + 100; }));
    EXPECT_THAT(reader.faults(), ::testing::IsEmpty());
    RecordProperty("records", static_cast<int>(reader.records()));
    RecordProperty("gaps", static_cast<int>(reader.gaps()));

    dlg.CloseLink();
    EXPECT_TRUE(dlg.connectEnabled());
    EXPECT_TRUE(dongle_.WaitUntil([&] { return !dongle_.ConnectionOf(model.address); }, kDeadline));
}

// R37: a reading of 75 maps to the image of 61..79, charging has a characteristic of its own.
// R31: 75 lies above the class-5 upper threshold, charging shows as a reading above 120.
INSTANTIATE_TEST_SUITE_P(Models, EndToEndTest,
                         ::testing::Values(Model{"MorvasetR37", kR37Address, bled112sim::r37::kCommand + 1, 6, 9},
                                           Model{"MorvasetR31", kR31Address, bled112sim::r31::kCommand + 1, 0, 3}),
                         [](const ::testing::TestParamInfo<Model>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vondrel
