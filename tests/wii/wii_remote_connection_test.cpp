/*
 * Tests a Wii remote client against the wiisim simulator through the WiiTest fixture, checking
 * both the reports the client sends and the events it raises. Each test first connects, through
 * Connect or through MakeKnown and ConnectTo. It then changes the simulated controller with
 * wiisim::Apply command strings and waits with testsupport::PumpUntil until events_ or the
 * controller's state shows the effect. controller_->Received() lists the sent reports in order,
 * and controller_->Memory reads the simulated memory, so both can be compared with expected bytes.
 * ModeBecomes checks each expected mode byte.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/system/system_result_codes.h"
#include "tests/support/wait.h"
#include "tests/wii/wii_fixture.h"
#include "tools/wii-sim/commands.h"

namespace zorBluetooth {
namespace {

// Copies the first count bytes of a report so they compare as a vector; count must not exceed the
// report's length.
std::vector<std::uint8_t> Bytes(const wiisim::Report& report, std::size_t count) {
    return {report.begin(), report.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST_F(WiiTest, ConnectReadsTheCalibrationSelectsButtonsAndAsksForTheStatus) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_TRUE(remote_->Active());
    EXPECT_EQ(remote_->DevicePath(), SocketPath());
    // The reports are in the order the client sent them, so the checks below also fix the order of
    // the connect sequence.
    const std::vector<wiisim::Report> sent = controller_->Received();
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(Bytes(sent[0], 7), (std::vector<std::uint8_t>{0x17, 0x00, 0x00, 0x00, 0x16, 0x00, 0x08}));
    EXPECT_EQ(Bytes(sent[1], 2), (std::vector<std::uint8_t>{0x13, 0x00}));
    EXPECT_EQ(Bytes(sent[2], 2), (std::vector<std::uint8_t>{0x1A, 0x00}));
    EXPECT_EQ(Bytes(sent[3], 3), (std::vector<std::uint8_t>{0x12, 0x00, 0x30}));
    EXPECT_EQ(Bytes(sent[4], 2), (std::vector<std::uint8_t>{0x15, 0x00}));
    // The first battery event is raised by the connect sequence, before the test changes anything.
    EXPECT_EQ(events_.batteries.front(), 100.0);

    // The calibration read at connect travels with every accelerometer record.
    ASSERT_EQ(remote_->SetReportMode(true, false, 0), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(ModeBecomes(0x31));
    // The lowest bit of Y and Z is dropped, so 401 arrives as 400, while 702 already has that bit
    // clear and arrives unchanged.
    wiisim::Apply(*controller_, "accel 300 401 702");
    // The predicate waits for X == 300 rather than for any event, so accelerometer records raised
    // before the command cannot satisfy it.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !events_.accels.empty() && events_.accels.back().X == 300; }));
    const zorWiiAccel& accel = events_.accels.back();
    EXPECT_EQ(accel.Y, 400);  // the lowest bit of Y and Z does not travel
    EXPECT_EQ(accel.Z, 702);
    EXPECT_EQ(accel.Calibration.ZeroX, 512);
    EXPECT_EQ(accel.Calibration.OneGZ, 616);
}

// Checks three paths: pressed buttons raise button events, a battery change reaches the simulated
// controller, and rumble reaches it as well.
TEST_F(WiiTest, ButtonsStatusAndRumble) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    wiisim::Apply(*controller_, "press a home");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !events_.buttons.empty() && events_.buttons.back().A; }));
    EXPECT_TRUE(events_.buttons.back().Home);
    EXPECT_FALSE(events_.buttons.back().B);

    wiisim::Apply(*controller_, "battery 96");
    // Waits for the controller itself to hold 96, so the battery event that follows the rumble
    // call reflects the new level.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return controller_->Snapshot().Battery() == 96; }));
    ASSERT_EQ(remote_->SetRumble(true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return events_.batteries.back() == 50.0; }));
    EXPECT_TRUE(controller_->Snapshot().Rumble());
    // The lowest bit of the second byte of the last report sent must be set once rumble is on.
    EXPECT_EQ(controller_->Received().back()[1] & 0x01, 0x01);
}

// Plugs and unplugs each extension in turn, then repeats the cycle with the accelerometer on, and
// last plugs one the client does not recognise.
TEST_F(WiiTest, EachExtensionIsInitialisedIdentifiedAndForgotten) {
    struct Case {
        const char* name;
        std::int32_t kind;
        std::uint8_t mode;
        std::function<bool(const WiiEvents&)> reported;
    };
    const Case cases[] = {
        {"nunchuk", WiiExtensionNunchuk, 0x34,
         [](const WiiEvents& e) {
             // 0xB3 << 2 is 716, so the check expects the stored calibration byte to be reported
             // multiplied by four.
             return !e.nunchuks.empty() && e.nunchuks.back().Calibration.StickXMax == 0xE0 &&
                    e.nunchuks.back().Calibration.Accel.OneGX == 0xB3 << 2;
         }},
        {"classic", WiiExtensionClassic, 0x34,
         [](const WiiEvents& e) { return !e.classics.empty() && e.classics.back().Calibration.LeftXMax == 0x3F; }},
        {"guitar", WiiExtensionGuitar, 0x34, [](const WiiEvents& e) { return !e.guitars.empty(); }},
        {"drums", WiiExtensionDrums, 0x34, [](const WiiEvents& e) { return !e.drums.empty(); }},
        {"balance-board", WiiExtensionBalanceBoard, 0x34,
         [](const WiiEvents& e) { return !e.boards.empty() && e.boards.back().Mean == 68.0; }},
    };
    ASSERT_NO_FATAL_FAILURE(Connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts are taken before each plug, so every iteration waits for exactly one more connect
        // event and not for an earlier one.
        const int connected = events_.extensionsConnected;
        wiisim::Apply(*controller_, std::string("plug ") + c.name);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return events_.extensionsConnected == connected + 1; }));
        EXPECT_EQ(remote_->ExtensionKind(), c.kind);
        EXPECT_TRUE(ModeBecomes(c.mode));
        // A button press makes the controller send a report, and with the extension plugged in
        // that report carries the extension's data the predicate looks for.
        wiisim::Apply(*controller_, "press b");
        ASSERT_TRUE(testsupport::PumpUntil([&] { return c.reported(events_); }));

        const int disconnected = events_.extensionsDisconnected;
        wiisim::Apply(*controller_, "unplug");
        ASSERT_TRUE(testsupport::PumpUntil([&] { return events_.extensionsDisconnected == disconnected + 1; }));
        EXPECT_EQ(remote_->ExtensionKind(), WiiExtensionNone);
        // 0x30 is the same mode byte the connect sequence sent, so unplugging restores the
        // starting mode.
        EXPECT_TRUE(ModeBecomes(0x30));
    }

    // With the accelerometer on, an extension comes beside it and goes back to it.
    ASSERT_EQ(remote_->SetReportMode(true, false, 0), ZOR_ERR_SUCCESS);
    wiisim::Apply(*controller_, "plug nunchuk");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return remote_->ExtensionKind() == WiiExtensionNunchuk; }));
    // With the accelerometer requested, the mode becomes 0x35 rather than 0x34, and unplugging
    // returns it to 0x31, the mode selected earlier in this test.
    EXPECT_TRUE(ModeBecomes(0x35));
    wiisim::Apply(*controller_, "unplug");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return remote_->ExtensionKind() == WiiExtensionNone; }));
    EXPECT_TRUE(ModeBecomes(0x31));

    const int connected = events_.extensionsConnected;
    wiisim::Apply(*controller_, "plug unknown");
    // An unrecognised extension shows only in ExtensionResult; no connect event is raised and the
    // kind stays None.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return remote_->ExtensionResult() == ZOR_ERR_WII_EXTENSION_UNKNOWN; }));
    EXPECT_EQ(events_.extensionsConnected, connected);
    EXPECT_EQ(remote_->ExtensionKind(), WiiExtensionNone);
}

TEST_F(WiiTest, ABalanceBoardKeepsItsOwnReportMode) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    wiisim::Apply(*controller_, "plug balance-board");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return events_.extensionsConnected == 1; }));
    ASSERT_EQ(remote_->SetReportMode(true, false, 0), ZOR_ERR_SUCCESS);
    // Asking for the accelerometer does not move the mode away from 0x34 while the board is
    // plugged in, and ReportAccel stays false.
    EXPECT_TRUE(ModeBecomes(0x34));
    EXPECT_FALSE(remote_->ReportAccel());
    // The calibration block of more than 16 bytes came in two replies.
    std::vector<std::uint8_t> block;
    ASSERT_EQ(remote_->ReadMemory(0x04A40020, 32, block), ZOR_ERR_SUCCESS);
    EXPECT_EQ(block, controller_->Memory(0x04A40020, 32));
}

TEST_F(WiiTest, IrSetUpAtEachSensitivity) {
    // Expected bytes at the two camera blocks for each sensitivity from 1 to 6; row level - 1
    // belongs to that level.
    const std::vector<std::uint8_t> blocks[6][2] = {
        {{0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x64, 0x00, 0xFE}, {0xFD, 0x05}},
        {{0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x96, 0x00, 0xB4}, {0xB3, 0x04}},
        {{0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0xAA, 0x00, 0x64}, {0x63, 0x03}},
        {{0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0xC8, 0x00, 0x36}, {0x35, 0x03}},
        {{0x07, 0x00, 0x00, 0x71, 0x01, 0x00, 0x72, 0x00, 0x20}, {0x01, 0x03}},
        {{0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x90, 0x00, 0x41}, {0x40, 0x00}},
    };
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The camera is refused without the accelerometer, and sensitivity 7 lies outside the accepted
    // range of 1 to 6.
    EXPECT_EQ(remote_->SetReportMode(false, true, 3), ZOR_ERR_WII_IR_NEEDS_ACCEL);
    EXPECT_EQ(remote_->SetReportMode(true, true, 7), ZOR_ERR_WII_IR_SENSITIVITY);
    for (int level = 1; level <= 6; ++level) {
        SCOPED_TRACE(level);
        ASSERT_EQ(remote_->SetReportMode(true, true, level), ZOR_ERR_SUCCESS);
        EXPECT_EQ(controller_->Memory(0x04B00000, 9), blocks[level - 1][0]);
        EXPECT_EQ(controller_->Memory(0x04B0001A, 2), blocks[level - 1][1]);
        // The bytes at 0x04B00030 and 0x04B00033 are the same at every level; only the two blocks
        // change.
        EXPECT_EQ(controller_->Memory(0x04B00030, 1), std::vector<std::uint8_t>{0x08});
        EXPECT_EQ(controller_->Memory(0x04B00033, 1), std::vector<std::uint8_t>{0x03});
        EXPECT_TRUE(ModeBecomes(0x33));
        EXPECT_EQ(remote_->IrMode(), WiiIrExtended);
        EXPECT_EQ(remote_->IrSensitivity(), level);
    }
    wiisim::Apply(*controller_, "ir 700 300 5 600");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !events_.irs.empty() && events_.irs.back().Points[0].X == 700; }));
    const zorWiiIr& ir = events_.irs.back();
    // The record carries 6 because the loop's last call set that level.
    EXPECT_EQ(ir.Sensitivity, 6);
    EXPECT_EQ(ir.Points[0].Y, 300);
    EXPECT_EQ(ir.Points[1].X, 5);
    EXPECT_EQ(ir.Points[1].Y, 600);
    // Only two points were given, so the third is reported as not visible.
    EXPECT_FALSE(ir.Points[2].Visible);

    // Beside an extension the camera reports the basic way.
    wiisim::Apply(*controller_, "plug guitar");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return events_.extensionsConnected == 1; }));
    EXPECT_TRUE(ModeBecomes(0x37));
    // With an extension plugged in, the byte at 0x04B00033 changes from 0x03 to 0x01, and the mode
    // becomes 0x37.
    EXPECT_EQ(controller_->Memory(0x04B00033, 1), std::vector<std::uint8_t>{0x01});
    wiisim::Apply(*controller_, "ir 100 200");
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        return !events_.irs.empty() && events_.irs.back().Mode == WiiIrBasic && events_.irs.back().Points[0].X == 100;
    }));
    ASSERT_FALSE(events_.guitars.empty());
    // Without the accelerometer, nothing of the camera is left on.
    ASSERT_EQ(remote_->SetReportMode(false, false, 0), ZOR_ERR_SUCCESS);
    // Turning off the accelerometer also turns off the camera, leaving only the extension mode
    // 0x34.
    EXPECT_TRUE(ModeBecomes(0x34));
    EXPECT_EQ(remote_->IrMode(), WiiIrOff);
}

TEST_F(WiiTest, MemoryWritesAndAReadOfMoreThanOneReply) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::vector<std::uint8_t> written(40);
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<std::uint8_t>(0xA0 + i);
    // Writes in chunks of at most 16 bytes: 40 bytes go as 16, 16 and then 8, at 0x1000, 0x1010
    // and 0x1020.
    for (std::size_t at = 0; at < written.size(); at += 16) {
        const auto size = static_cast<std::uint8_t>(std::min<std::size_t>(16, written.size() - at));
        ASSERT_EQ(remote_->WriteMemory(0x1000 + static_cast<std::uint32_t>(at), written.data() + at, size),
                  ZOR_ERR_SUCCESS);
    }
    std::vector<std::uint8_t> read;
    // A single read of 40 bytes must gather several replies and return them joined in order.
    ASSERT_EQ(remote_->ReadMemory(0x1000, 40, read), ZOR_ERR_SUCCESS);
    EXPECT_EQ(read, written);
    // 17 bytes is one more than a single write accepts.
    EXPECT_EQ(remote_->WriteMemory(0x1000, written.data(), 17), ZOR_ERR_INVALID_ARGUMENT);
    // The controller refuses a read of the extension's registers with nothing plugged in.
    EXPECT_EQ(remote_->ReadMemory(0x04A400FA, 6, read), ZOR_ERR_WII_READ);
    // read held 40 bytes before this call, so a failed read empties the output instead of leaving
    // old data in it.
    EXPECT_TRUE(read.empty());
}

TEST_F(WiiTest, TheControllerGoingAwayDuringAReadEndsTheReadAndTheLink) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    wiisim::Apply(*controller_, "hold-reads");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return controller_->Snapshot().ReadsHeld(); }));
    // Counts sent reports whose first byte is 0x17, the first byte of the read request in the
    // connect sequence.
    const auto readRequests = [&] {
        const auto received = controller_->Received();
        return std::count_if(received.begin(), received.end(), [](const auto& report) { return report[0] == 0x17; });
    };
    // The count is taken before the thread starts, so the thread reacts only to the read issued
    // below.
    const auto before = readRequests();
    // The controller goes once the read has reached it, so the read is the one waiting.
    std::thread off([&] {
        // The thread waits until the new read has reached the controller, so the controller goes
        // away while ReadMemory is blocked and not before it starts.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return readRequests() > before; }));
        wiisim::Apply(*controller_, "gone");
    });
    std::vector<std::uint8_t> read;
    // The blocked read ends with CONNECTION_CLOSED rather than waiting on; the join comes after it
    // so the thread's expectation has finished before the test goes on.
    EXPECT_EQ(remote_->ReadMemory(0x0016, 8, read), ZOR_ERR_CONNECTION_CLOSED);
    off.join();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !events_.disconnects.empty(); }));
    // The link's end is reported with the read error as its reason, and the extension state is
    // cleared with it.
    EXPECT_EQ(events_.disconnects.front(), ZOR_ERR_WII_READ);
    EXPECT_FALSE(remote_->Active());
    EXPECT_EQ(remote_->ExtensionKind(), WiiExtensionNone);
}

TEST_F(WiiTest, AControllerThatAppearsLaterIsWaitedFor) {
    ASSERT_NO_FATAL_FAILURE(MakeKnown());
    // ConnectTo returns at once; its outcome arrives later as a connect event.
    ASSERT_EQ(remote_->ConnectTo(kWiiAddress, 20000), ZOR_ERR_SUCCESS);
    // The controller is started only after the 300 ms pause, so the connect must keep waiting for
    // a device that is not there yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StartController();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !events_.connects.empty(); }));
    EXPECT_EQ(events_.connects.front(), ZOR_ERR_SUCCESS);
}

TEST_F(WiiTest, ConnectEndsOnTimeOutOrTermination) {
    // The stack cannot ask a device it has never seen for a service.
    EXPECT_EQ(remote_->ConnectTo(kWiiAddress, 300), ZOR_ERR_REMOTE_DEVICE_UNKNOWN);
    ASSERT_NO_FATAL_FAILURE(MakeKnown());
    ASSERT_EQ(remote_->ConnectTo(kWiiAddress, 300), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !events_.connects.empty(); }));
    // With nothing listening, the 300 ms limit ends the attempt with a TIMEOUT event.
    EXPECT_EQ(events_.connects.front(), ZOR_ERR_TIMEOUT);

    ASSERT_EQ(remote_->ConnectTo(kWiiAddress, 20000), ZOR_ERR_SUCCESS);
    ASSERT_EQ(remote_->Disconnect(), ZOR_ERR_SUCCESS);
    // Disconnect delivers the terminated event before it returns, so no pump is needed before
    // counting.
    ASSERT_EQ(events_.connects.size(), 2u);
    EXPECT_EQ(events_.connects.back(), ZOR_ERR_CONNECTION_TERMINATED);

    // Nothing to wait for without an address.
    ASSERT_EQ(remote_->ConnectTo(0, 20000), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return events_.connects.size() == 3; }));
    // Address 0 is accepted by the call but reported as INVALID_ARGUMENT in the event, and no
    // disconnect event follows because no link came up.
    EXPECT_EQ(events_.connects.back(), ZOR_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(events_.disconnects.empty());
}

TEST_F(WiiTest, AnyOtherSocketNameAnswersForEveryAddress) {
    const std::string path = (dir_ / "wii").string();
    ::setenv(CzorWiiRemoteHidClientConnection::kSeamVariable, ("/nonexistent:" + path).c_str(), 1);
    wiisim::Simulator any(path, 0);
    ASSERT_EQ(remote_->ConnectTo(0x0000000000AB, 10000), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !events_.connects.empty(); }));
    EXPECT_EQ(events_.connects.front(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(remote_->DevicePath(), path);
    remote_->Disconnect();
    // Exactly one disconnect event follows the single link.
    ASSERT_EQ(events_.disconnects.size(), 1u);
}

}  // namespace
}  // namespace zorBluetooth
