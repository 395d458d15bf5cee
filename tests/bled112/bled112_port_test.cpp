/*
 * Tests the port layer of CzorBled112Device against a simulated dongle: opening and closing,
 * copying responses, matching responses to their commands, putting packets back together however
 * they are cut, and ending an outstanding command on unplug, close or a posted removal. The
 * inherited SimulatedDongle fixture supplies device_, dongle_, recorder_ and Open(). dongle_
 * changes how the simulator answers or writes, and recorder_ collects what the device raises, such
 * as port disconnects. Several tests start a command on a std::async thread and wait through
 * SimulatorReceived until the simulator has it, so the step that ends the command comes while it
 * is still waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "drivers/bled112/bgapi_identifiers.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "framework/common/critical_section.h"
#include "tests/bled112/simulated_dongle.h"
#include "tests/support/pump.h"

namespace zorBluetooth {
namespace {

using namespace std::chrono_literals;

// SystemAddressGet is expected to return this address from the simulated dongle, both right after
// Open and after reconnecting.
constexpr std::uint64_t kDongleAddress = 0x00078012A0B1;

class Bled112Port : public SimulatedDongle {
protected:
    // Holds the device's command lock around ExecuteCommand, which these tests call directly with
    // an empty payload and the port's standard timeout. When length is given, it receives the size
    // of the response, for example 12 for system get info.
    std::int32_t Execute(std::uint16_t identifier, std::uint8_t* response, std::uint16_t capacity,
                         std::size_t* length = nullptr) {
        zorSync::CzorLock hold(device_.CommandLock());
        return device_.ExecuteCommand(identifier, nullptr, 0, response, capacity, CzorBled112Port::kCommandTimeoutMs,
                                      length);
    }

    // Runs a command that the simulator will not answer on another thread, and waits until the
    // simulator has it.
    std::future<std::int32_t> UnansweredCommand() {
        // Losing the reply means nothing answers the command. It stays outstanding until the test
        // unplugs the dongle or closes the port.
        dongle_.LoseNextResponse(kBgapiSystemGetConnections);
        auto result = std::async(std::launch::async, [this] {
            std::uint8_t maximum = 0;
            return device_.SystemGetConnections(maximum);
        });
        // The future is returned only once the simulator has the command. The caller's unplug or
        // close therefore lands while the command waits, not before it was sent.
        EXPECT_TRUE(SimulatorReceived(kBgapiSystemGetConnections));
        return result;
    }
};

// Open sends exactly two commands, hello and then get info, and keeps the version fields taken
// from the get-info reply.
TEST_F(Bled112Port, OpenGreetsTheDongleAndKeepsItsVersion) {
    ASSERT_EQ(Open(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(device_.IsOpen());
    const auto commands = dongle_.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].id, kBgapiSystemHello);
    EXPECT_EQ(commands[1].id, kBgapiSystemGetInfo);
    const auto& v = device_.VersionInfo();
    EXPECT_EQ((std::array<int, 7>{v.Major, v.Minor, v.Patch, v.Build, v.LinkLayer, v.Protocol, v.Hardware}),
              (std::array<int, 7>{1, 4, 2, 122, 3, 1, 1}));

    // A second Open on an open device is refused with CONNECTION_ACTIVE and leaves the existing
    // link working.
    EXPECT_EQ(Open(), ZOR_ERR_CONNECTION_ACTIVE);
    std::uint64_t address = 0;
    EXPECT_EQ(device_.SystemAddressGet(address), ZOR_ERR_SUCCESS);
    EXPECT_EQ(address, kDongleAddress);

    // Close passes its argument on to OnDisconnect subscribers as the reason, and it resets the
    // stored version to zero.
    device_.Close(0x1234);
    EXPECT_FALSE(device_.IsOpen());
    EXPECT_EQ(device_.VersionInfo().Major, 0);
    EXPECT_EQ(recorder_.Snapshot().portDisconnects, std::vector<std::int32_t>{0x1234});
    EXPECT_EQ(device_.SystemAddressGet(address), ZOR_ERR_CONNECTION_NOT_ACTIVE);
}

// An empty path is rejected as an argument error. A missing node and a node that is no terminal
// both give OPEN_DEVICE. In every case the device stays closed.
TEST_F(Bled112Port, OpenRefusesWhatIsNoDongle) {
    const struct {
        const char* path;
        std::int32_t code;
    } cases[] = {
        {"", ZOR_ERR_INVALID_ARGUMENT},
        {"/nonexistent/ttyACM9", ZOR_ERR_BLED112_OPEN_DEVICE},
        {"/dev/null", ZOR_ERR_BLED112_OPEN_DEVICE},
    };
    for (const auto& c : cases) {
        CzorBled112Device device(c.path);
        EXPECT_EQ(device.Open(zorCommon::kReceiverWindowMode), c.code) << c.path;
        EXPECT_FALSE(device.IsOpen()) << c.path;
    }
}

// The 12-byte get-info reply fits the 12-byte buffer exactly. Byte 6 holds 122, the value the
// first test sees as Build.
TEST_F(Bled112Port, CopiesAResponseOnlyWhenItFits) {
    ASSERT_EQ(Open(), ZOR_ERR_SUCCESS);
    std::array<std::uint8_t, 12> buffer{};
    std::size_t length = 0;
    EXPECT_EQ(Execute(kBgapiSystemGetInfo, buffer.data(), buffer.size(), &length), ZOR_ERR_SUCCESS);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(buffer[6], 122);

    buffer.fill(0xEE);
    // A 13-byte reply into 12 bytes fails with RESPONSE_TOO_LONG. The 0xEE fill shows that not
    // even a prefix was copied.
    dongle_.ResizeNextResponse(13, kBgapiSystemGetInfo);
    EXPECT_EQ(Execute(kBgapiSystemGetInfo, buffer.data(), buffer.size()), ZOR_ERR_BLED112_RESPONSE_TOO_LONG);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));

    // A response too short for its fields is no answer to rely on.
    std::uint64_t address = 0;
    // Five bytes is too short for the address-get fields, so the call reports BAD_NETWORK_RESPONSE
    // and leaves address at 0.
    dongle_.ResizeNextResponse(5, kBgapiSystemAddressGet);
    EXPECT_EQ(device_.SystemAddressGet(address), ZOR_ERR_BAD_NETWORK_RESPONSE);
    EXPECT_EQ(address, 0u);

    // A null buffer with zero capacity is accepted. A real buffer with zero capacity is refused
    // with INVALID_ARGUMENT.
    EXPECT_EQ(Execute(kBgapiSystemHello, nullptr, 0), ZOR_ERR_SUCCESS);
    EXPECT_EQ(Execute(kBgapiSystemHello, buffer.data(), 0), ZOR_ERR_INVALID_ARGUMENT);
}

TEST_F(Bled112Port, DropsAResponseThatMatchesNoCommand) {
    ASSERT_EQ(Open(), ZOR_ERR_SUCCESS);
    // The dongle trickles its answer out, a byte a second, so it ends after the command gave up.
    dongle_.SplitWrites(1, 1s);
    std::uint8_t maximum = 0;
    EXPECT_EQ(device_.SystemGetConnections(maximum), ZOR_ERR_TIMEOUT);

    // The rest of that answer arrives while the next command is outstanding.
    auto next = std::async(std::launch::async, [this] {
        std::uint64_t address = 0;
        const std::int32_t code = device_.SystemAddressGet(address);
        return std::make_pair(code, address);
    });
    ASSERT_TRUE(SimulatorReceived(kBgapiSystemAddressGet));
    // Turning the splitting off lets the rest of the stale reply and the new answer arrive
    // promptly. The expected address can then only come from the new command's own response, so
    // the stale one must have been dropped.
    dongle_.SplitWrites(0);
    EXPECT_EQ(next.get(), std::make_pair(ZOR_ERR_SUCCESS, kDongleAddress));
}

// The modes send single bytes, five-byte pieces, or packets merged over 50 ms. Both command
// replies and scan events must come out whole in every mode.
TEST_F(Bled112Port, ReassemblesPacketsHoweverTheyAreCut) {
    const std::function<void()> modes[] = {
        [&] { dongle_.SplitWrites(1, 20us); },
        [&] { dongle_.SplitWrites(5, 20us); },
        [&] { dongle_.CoalesceWrites(50ms); },
    };
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    const std::vector<std::uint8_t> advertised =
        bled112sim::MakeAdvertisingData(bled112sim::kFlagsGeneralDiscoverable, "MorvasetR37", 0xFFF0);
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        modes[i]();
        ASSERT_EQ(Open(), ZOR_ERR_SUCCESS) << "mode " << i;
        std::uint64_t address = 0;
        EXPECT_EQ(device_.SystemAddressGet(address), ZOR_ERR_SUCCESS);
        EXPECT_EQ(address, kDongleAddress);
        const std::size_t before = recorder_.Snapshot().scans.size();
        ASSERT_EQ(device_.GapDiscover(2), ZOR_ERR_SUCCESS) << "mode " << i;
        // Each mode needs at least three new scan results beyond those recorded in earlier modes.
        EXPECT_TRUE(recorder_.WaitFor([&](const DeviceRecorder::Recorded& r) { return r.scans.size() >= before + 3; }));
        const auto scans = recorder_.Snapshot().scans;
        for (std::size_t n = before; n < scans.size(); ++n) {
            EXPECT_EQ(scans[n].address, kR37);
            // Only packet type 0 is compared with the advertising data built above. The other
            // types are checked for their address alone.
            if (scans[n].packetType == 0) {
                EXPECT_EQ(scans[n].data, advertised) << "mode " << i;
            }
        }
        EXPECT_EQ(device_.GapEndProcedure(), ZOR_ERR_SUCCESS);
        // Closing and resetting both write modes gives the next mode a plain port to start from.
        device_.Close(0);
        dongle_.SplitWrites(0);
        dongle_.CoalesceWrites(0ms);
    }
}

TEST_F(Bled112Port, UnplugFailsTheCommandAtOnceAndClosesThePort) {
    ASSERT_EQ(Open(), ZOR_ERR_SUCCESS);
    auto result = UnansweredCommand();
    dongle_.Unplug();
    const std::int32_t reason = result.get();
    // Either code is accepted, because the loss may show up as the far end closing or as a broken
    // line.
    EXPECT_TRUE(reason == ZOR_ERR_CONNECTION_CLOSED || reason == ZOR_ERR_CONNECTION_BROKEN) << std::hex << reason;

    // The port closes once the thread that opened it hears of it.
    EXPECT_TRUE(device_.IsOpen());
    // PumpUntil lets this thread handle the posted notice. Only then is the device closed and the
    // reason recorded, the same reason the command got.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !recorder_.Snapshot().portDisconnects.empty(); }));
    EXPECT_FALSE(device_.IsOpen());
    EXPECT_EQ(recorder_.Snapshot().portDisconnects, std::vector<std::int32_t>{reason});

    // Once replugged, the node opens and answers again.
    dongle_.Replug();
    ASSERT_EQ(Open(), ZOR_ERR_SUCCESS);
    std::uint64_t address = 0;
    EXPECT_EQ(device_.SystemAddressGet(address), ZOR_ERR_SUCCESS);
}

// Close on the test thread ends the waiting command with READ_STOPPED. Reason 0 is recorded at
// once, with no pumping.
TEST_F(Bled112Port, CloseEndsAnOutstandingCommand) {
    ASSERT_EQ(Open(), ZOR_ERR_SUCCESS);
    auto result = UnansweredCommand();
    device_.Close(0);
    EXPECT_EQ(result.get(), ZOR_ERR_BLED112_READ_STOPPED);
    EXPECT_EQ(recorder_.Snapshot().portDisconnects, std::vector<std::int32_t>{0});
}

// PostDisconnect only queues the removal. The port closes when this thread pumps it, and the
// reason posted is the reason recorded.
TEST_F(Bled112Port, ARemovalReportedForThePortClosesIt) {
    ASSERT_EQ(Open(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(device_.PostDisconnect(ZOR_ERR_CONNECTION_CLOSED), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !device_.IsOpen(); }));
    EXPECT_EQ(recorder_.Snapshot().portDisconnects, std::vector<std::int32_t>{ZOR_ERR_CONNECTION_CLOSED});
}

// Root is not bound by the exclusive open of a terminal, so each open also locks the device node.
TEST_F(Bled112Port, ThePortIsNotSharedWhileOpen) {
    ASSERT_EQ(Open(), ZOR_ERR_SUCCESS);
    const std::size_t commands = dongle_.Commands().size();
    // Both linkPath_ and the simulator's own port_path are refused while the port is open. The
    // unchanged command count shows that neither second device sent anything.
    for (const std::string& path : {linkPath_, dongle_.port_path()}) {
        CzorBled112Device second(path);
        EXPECT_EQ(second.Open(zorCommon::kReceiverWindowMode), ZOR_ERR_BLED112_OPEN_DEVICE) << path;
    }
    EXPECT_EQ(dongle_.Commands().size(), commands);
    std::uint64_t address = 0;
    EXPECT_EQ(device_.SystemAddressGet(address), ZOR_ERR_SUCCESS);

    // Closing releases our own lock, so the only thing that can block the next Open is the other
    // descriptor's flock.
    device_.Close(0);
    {
        // Another process holding the node's lock keeps the port from us too.
        const int other = ::open(dongle_.port_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(Open(), ZOR_ERR_BLED112_OPEN_DEVICE);
        ::close(other);
    }
    // Once the other holder's descriptor is closed, its lock is gone and Open succeeds.
    EXPECT_EQ(Open(), ZOR_ERR_SUCCESS);
}

}  // namespace
}  // namespace zorBluetooth
