/*
 * Drives the controller dialog through a fake Bluetooth stack and checks what it asks of that
 * stack and of the window. The tests cover the order of set-up calls for each supported model, how
 * a failed or empty step ends the set-up, how battery and charging notifications choose the status
 * image, and how data notifications reach a reader on the local socket. stack_ and view_ record
 * their calls as strings, and each test clears them before the step it checks. Every test then
 * pumps the message loop until the expected effect shows up.
 */
#include <array>
#include <numeric>
#include <vector>

#include <poll.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/text_keys.h"
#include "controller_fixture.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"
#include "relay_test_support.h"
#include "tests/support/pump.h"
#include "tests/support/wait.h"

namespace vondrel::testing_support {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

// Value handles: one above each characteristic's declaration handle.
constexpr std::uint16_t kR37Battery = 0x0014;
// For example, the set-up subscribes the R37 charge characteristic at 0x0016, so its values arrive
// on 0x0017.
constexpr std::uint16_t kR37Charge = 0x0017;
constexpr std::uint16_t kR37Data = 0x001A;
constexpr std::uint16_t kR31Battery = 0x002A;

// Adds helpers on top of ControllerTest's Start and Connect and its stack_, view_, dlg_ and trace_
// members.
class LinkTest : public ControllerTest {
protected:
    // Calls of the set-up, without the discovery before it.
    std::vector<std::string> SetupCalls() {
        std::vector<std::string> calls = stack_.Calls();
        // Dropping the discovery calls means the counts seen by tests are set-up steps only. For
        // example, a failing services read leaves exactly one call.
        std::erase_if(calls, [](const std::string& call) { return call.starts_with("discover"); });
        return calls;
    }
    // Connect and wait until the link either is ready or has failed.
    void ConnectAndSettle(std::uint64_t address, const char* name) {
        dlg_->Register(Registration{address, name});
        // Cleared after registering, so that only what the connect attempt produces is checked.
        view_.calls.clear();
        dlg_->OnConnectClicked();
        // The Disconnect button is enabled after a finished set-up and the Connect button after a
        // failure, so either one ends the wait. A fatal assertion here returns only from this
        // helper.
        ASSERT_TRUE(testsupport::PumpUntil([this] { return dlg_->disconnectEnabled() || dlg_->connectEnabled(); }));
    }
    void Notify(std::uint16_t valueHandle, std::vector<std::uint8_t> value) {
        view_.calls.clear();
        stack_.Notify(valueHandle, std::move(value));
        // Waits until the notification causes at least one window call. A notification that causes
        // none makes the pump time out and the assertion fail.
        ASSERT_TRUE(testsupport::PumpUntil([this] { return !view_.calls.empty(); }));
    }
};

TEST_F(LinkTest, SetsUpEachModelInOrder) {
    struct Case {
        std::uint64_t address;
        const char* name;
        std::vector<std::string> calls;
    };
    // Each model expects a services read, a characteristics read of its service and a write of 25
    // one handle above it. Then comes a subscribe and a notify configuration for each
    // characteristic: three on the R37 and two on the R31.
    const Case cases[] = {
        {kR37Address,
         "MorvasetR37",
         {"services", "characteristics 0x000F", "write 0x0010 25", "subscribe 0x0013", "configure 0x0013 notify",
          "subscribe 0x0016", "configure 0x0016 notify", "subscribe 0x0019", "configure 0x0019 notify"}},
        {kR31Address,
         "MorvasetR31",
         {"services", "characteristics 0x0025", "write 0x0026 25", "subscribe 0x0029", "configure 0x0029 notify",
          "subscribe 0x0030", "configure 0x0030 notify"}},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the recorded calls and closing the link after each case lets the next model
        // connect from scratch and be checked on its own calls.
        stack_.ClearCalls();
        Connect(c.address, c.name);
        EXPECT_THAT(SetupCalls(), ElementsAreArray(c.calls));
        dlg_->CloseLink();
    }
}

TEST_F(LinkTest, ADeviceWithoutTheVendorServiceIsSetUpOnItsFirstService) {
    FakePeripheral& device = stack_.peripherals[kR37Address];
    // The unknown 0xaaaa service is listed first and 0x1800 second. The expected characteristics
    // read at 0x000F is the handle of that first entry.
    device.services = {{zorBluetooth::zorGattUuid::FromShort(0xaaaa), 0x000F},
                       {zorBluetooth::zorGattUuid::FromShort(0x1800), 0x0001}};
    Start();
    Connect(kR37Address, "MorvasetR37");
    EXPECT_THAT(SetupCalls(), Contains("characteristics 0x000F"));
}

// Every failed step asks the user to check the device and makes Connect usable again; the link stays.
TEST_F(LinkTest, AFailedStepEndsTheSetUp) {
    struct Case {
        const char* operation;
        const char* style;
        std::size_t callsMade;
    };
    // callsMade counts the steps made up to and including the failing one. For the R37 that is
    // services 1, characteristics 2, write 3, first subscribe 4 and first configure 5. Only a
    // failed services read gives the topmost box.
    const Case cases[] = {{"services", "ok error topmost", 1},
                          {"characteristics", "ok error", 2},
                          {"write", "ok error", 3},
                          {"subscribe", "ok error", 4},
                          {"configure", "ok error", 5}};
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // Only the named operation returns ZOR_ERR_TIMEOUT; every other call of the fake goes
        // through.
        stack_.peripherals[kR37Address].results = {{c.operation, ZOR_ERR_TIMEOUT}};
        stack_.ClearCalls();
        ConnectAndSettle(kR37Address, "MorvasetR37");

        EXPECT_EQ(SetupCalls().size(), c.callsMade);
        EXPECT_THAT(view_.calls,
                    ElementsAre("button 1001 199", Box(textkey::kDevicePowerCheck, c.style), "button 1001 134"));
        // After any failed step the link is not ready and Disconnect stays disabled, as the wait
        // in ConnectAndSettle could only have ended on Connect.
        EXPECT_FALSE(dlg_->linkReady());
        EXPECT_FALSE(dlg_->disconnectEnabled());
        dlg_->CloseLink();
    }
}

TEST_F(LinkTest, AnEmptyListEndsTheSetUpSilently) {
    FakePeripheral& device = stack_.peripherals[kR37Address];
    // With no characteristics the set-up stops after the services and characteristics reads, which
    // are the two calls waited for below.
    device.characteristics.clear();
    Start();
    dlg_->Register(Registration{kR37Address, "MorvasetR37"});
    view_.calls.clear();
    dlg_->OnConnectClicked();
    // The set-up runs on this thread, so it has ended once its second call is seen.
    ASSERT_TRUE(testsupport::PumpUntil([this] { return SetupCalls().size() == 2; }));

    // No box is shown and only the first button call is made. Connect also stays disabled, unlike
    // after a failed step.
    EXPECT_THAT(view_.calls, ElementsAre("button 1001 199"));
    EXPECT_FALSE(dlg_->linkReady());
    EXPECT_FALSE(dlg_->connectEnabled());
}

TEST_F(LinkTest, ADeviceOfNeitherModelIsNotSubscribed) {
    // Has the R37's layout but a name that matches neither model. No set-up call is made, not even
    // the services read, and the trace names the model.
    stack_.peripherals[0x0D] = FakePeripheral::R37("Morvaset-RL");
    Start();
    ConnectAndSettle(0x0D, "Morvaset-RL");

    EXPECT_THAT(SetupCalls(), IsEmpty());
    EXPECT_THAT(view_.calls,
                ElementsAre("button 1001 199", Box(textkey::kDevicePowerCheck, "ok error"), "button 1001 134"));
    EXPECT_THAT(trace_.lines(), Contains("unknown device model : Morvaset-RL"));
}

// The set-up runs even when the attempt failed; the service read then fails.
TEST_F(LinkTest, AFailedConnectAttemptEndsAtTheServiceRead) {
    stack_.peripherals[kR37Address].connectResult = ZOR_ERR_CONNECTION_FAILED;
    Start();
    ConnectAndSettle(kR37Address, "MorvasetR37");

    // The trace reports success even though the fake's connect returned ZOR_ERR_CONNECTION_FAILED.
    // The box then carries the topmost style, as for a failed services read.
    EXPECT_THAT(trace_.lines(), Contains("113780617491 Connected Succeed"));
    EXPECT_THAT(view_.calls, Contains(Box(textkey::kDevicePowerCheck, "ok error topmost")));
    EXPECT_THAT(SetupCalls(), IsEmpty());
}

TEST_F(LinkTest, R37BatteryAndChargingChooseTheStatusImage) {
    Start();
    Connect(kR37Address, "MorvasetR37");
    struct Step {
        std::uint16_t handle;
        std::uint8_t value;
        std::vector<std::string> calls;
    };
    // The steps run in order on one link. 80, 61, 52 and 51 pick images 5 to 8. Charging 0x80
    // warns and shows 9, and 0x00 returns to 8, the image of the last battery value, 51.
    const Step steps[] = {
        {kR37Battery, 80, {"repaint 5"}},
        {kR37Battery, 61, {"repaint 6"}},
        {kR37Battery, 52, {"repaint 7"}},
        {kR37Battery, 51, {"repaint 8"}},
        {kR37Charge, 0x80, {"flash", Box(textkey::kDontUseChargingState, "ok information"), "repaint 9"}},
        {kR37Charge, 0x00, {"repaint 8"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        // Only the first byte carries the value; 0x55 is a trailing byte appended to each
        // notification.
        Notify(step.handle, {step.value, 0x55});
        EXPECT_THAT(view_.calls, ElementsAreArray(step.calls));
    }
}

TEST_F(LinkTest, R31ChargingIsToldOnce) {
    Start();
    Connect(kR31Address, "MorvasetR31");
    // The R31 reports charging through its battery value. 70 gives image 1, 121 gives image 3 with
    // the warning, and the later 125 gives image 3 without a second warning.
    Notify(kR31Battery, {70});
    EXPECT_THAT(view_.calls, ElementsAre("repaint 1"));
    Notify(kR31Battery, {121});
    EXPECT_THAT(view_.calls, ElementsAre("repaint 3", "flash", Box(textkey::kDontUseChargingState, "ok information")));
    Notify(kR31Battery, {125});
    EXPECT_THAT(view_.calls, ElementsAre("repaint 3"));
}

TEST_F(LinkTest, DataIsRelayedAsRecordsOfItsOwnBytes) {
    Start();
    Connect(kR37Address, "MorvasetR37");
    std::unique_ptr<Client> reader;
    // Retried because the relay may not have made its socket yet when the link comes up.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        reader = std::make_unique<Client>(SocketPath());
        return reader->connected();
    }));

    std::vector<std::uint8_t> full(62);
    std::iota(full.begin(), full.end(), std::uint8_t{0});
    // Bytes 7 to 26 of the counting sequence, twenty in all, so the record must hold them at
    // positions 0 to 19 and zero after.
    const std::vector<std::uint8_t> shortValue(full.begin() + 7, full.begin() + 27);
    view_.calls.clear();
    for (const std::vector<std::uint8_t>& value : {full, shortValue}) {
        stack_.Notify(kR37Data, value);
        // Polling with no timeout inside PumpUntil keeps the message loop running while waiting
        // for the record.
        ASSERT_TRUE(testsupport::PumpUntil([&] {
            pollfd pfd{reader->fd(), POLLIN, 0};
            return ::poll(&pfd, 1, 0) == 1;
        }));
        Record record{};
        ASSERT_TRUE(reader->Read(record));
        Record expected{};
        // The expected record is the value copied into a zero-filled record.
        std::copy(value.begin(), value.end(), expected.begin());
        EXPECT_EQ(record, expected);
    }
    // Nothing reached the window.
    EXPECT_THAT(view_.calls, IsEmpty());
}

// The socket's folder appears only later, so the relay has no socket when the first data comes.
TEST_F(LinkTest, DataBeforeTheSocketExistsIsDropped) {
    const std::filesystem::path socket = dir_ / "later" / "RawData_pipe";
    // Built here instead of with Start so that the relay gets a socket path whose folder does not
    // exist yet.
    dlg_ = std::make_unique<CVondrelDlg>(view_, ControllerSetup{StateFolder(), socket, UpdateServer{}, trace_.Sink()});
    dlg_->OnInitDialog();
    Connect(kR37Address, "MorvasetR37");
    stack_.Notify(kR37Data, {1, 1, 1});
    // One pump lets the dialog hand the {1, 1, 1} notification over while the relay has no socket.
    platform::PumpMessages();

    std::filesystem::create_directory(dir_ / "later");
    std::unique_ptr<Client> reader;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        reader = std::make_unique<Client>(socket);
        return reader->connected();
    }));
    // The reader may be accepted a moment before the relay reports its socket ready, so data is
    // sent until some arrives.
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        // Each round adds another {2, 2, 2} notification. The first record read must start with 2,
        // which shows the {1, 1, 1} one was not kept for later.
        stack_.Notify(kR37Data, {2, 2, 2});
        pollfd pfd{reader->fd(), POLLIN, 0};
        return ::poll(&pfd, 1, 0) == 1;
    }));
    Record record{};
    ASSERT_TRUE(reader->Read(record));
    EXPECT_EQ(record[0], 2);
}

}  // namespace
}  // namespace vondrel::testing_support
