/*
 * Tests how the Toshiba radio opens, closes, reads and sets the local radio and follows power
 * changes, using a fake library that logs each call it gets. ProbedToshibaRadio is built directly
 * on the manager for single-radio checks, while OpenManager goes through the manager and supplies
 * radio_. A parameterized suite makes each open step fail in turn and checks that only the steps
 * already done are undone. The hidden window count is compared before and after, so a window
 * created for the library's events must be released on close and on a failed open.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drivers/toshiba/toshiba_result_codes.h"
#include "framework/common/hidden_window.h"
#include "platform/process_id.h"
#include "tests/toshiba/toshiba_fixture.h"

namespace zorBluetooth {
namespace {

using ::testing::ElementsAre;

TEST_F(ToshibaTest, WithoutTheLibraryThereIsNoRadioAndNoError) {
    // From a directory without the library, opening the manager still succeeds but finds no radio
    // and reports no status change. A radio opened directly answers API_NOT_FOUND, and the fake
    // logs no call.
    UseLibraryIn(TOSHIBA_NO_LIBRARY_DIR);
    EXPECT_EQ(manager_.Open({ApiToshiba}, true), ZOR_ERR_SUCCESS);
    EXPECT_EQ(manager_.Count(), 0);
    EXPECT_EQ(statusChanges_, 0);
    ProbedToshibaRadio radio(&manager_);
    EXPECT_EQ(radio.Open(), ZOR_ERR_API_NOT_FOUND);
    EXPECT_TRUE(fake_.Calls().empty());
}

TEST_F(ToshibaTest, OpensAndClosesInTheLibrarysOrder) {
    // Taken first, so the check at the end proves that closing releases any hidden window that
    // opening made.
    const std::int32_t windows = zorCommon::HiddenWindowCount();
    OpenManager();
    EXPECT_TRUE(radio_->IsAvailable());
    EXPECT_FALSE(radio_->IsLeCapable());
    std::string name;
    radio_->GetApiName(name);
    EXPECT_EQ(name, "Toshiba");
    EXPECT_EQ(radio_->GetApiKind(), ApiToshiba);

    // The application name carries the process id as eight uppercase hex digits; with such an id
    // the line is 34 characters, which fits in 48.
    char application[48];
    std::snprintf(application, sizeof application, "BtOpenAPI ZOR_TOSHIBA_APP_%08X", platform::CurrentProcessId());
    // Opening opens the API, registers for events, turns on simple pairing mode and reads the
    // local info, in that order.
    EXPECT_THAT(fake_.Calls(),
                ElementsAre(application, "BtNotifyEvent 40000000", "BtSetSimplePairingMode 1", "BtGetLocalInfo2"));

    fake_.Reset();
    ASSERT_EQ(manager_.Close(), ZOR_ERR_SUCCESS);
    // Closing first turns event notification off (mask 0), then closes the API.
    EXPECT_THAT(fake_.Calls(), ElementsAre("BtNotifyEvent 0", "BtCloseAPI"));
    EXPECT_EQ(zorCommon::HiddenWindowCount(), windows);
}

// One open step to fail: the library call, the status the fake returns for it, the result Open
// must give, and the exact calls expected after the failing one.
struct OpenFailure {
    const char* call;
    std::int32_t status;
    std::int32_t result;
    std::vector<std::string> undo;  // the calls after the failing one
};

class ToshibaOpenFailureTest : public ToshibaTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(ToshibaOpenFailureTest, UndoesWhatWasDone) {
    fake_.Fail(GetParam().call, GetParam().status);
    const std::int32_t windows = zorCommon::HiddenWindowCount();
    ProbedToshibaRadio radio(&manager_);
    EXPECT_EQ(radio.Open(), GetParam().result);
    std::vector<std::string> calls = fake_.Calls();
    // The first logged call starting with the failing name is the step that failed; every call
    // after it must be undo work.
    const auto failed = std::find_if(calls.begin(), calls.end(),
                                     [&](const std::string& call) { return call.starts_with(GetParam().call); });
    ASSERT_NE(failed, calls.end());
    EXPECT_EQ(std::vector<std::string>(failed + 1, calls.end()), GetParam().undo);
    EXPECT_EQ(zorCommon::HiddenWindowCount(), windows);
}

// When BtOpenAPI fails, nothing needs undoing. When BtNotifyEvent fails, notification is reset to
// 0 and the API is closed. Both results agree with the status table in the status test.
INSTANTIATE_TEST_SUITE_P(Steps, ToshibaOpenFailureTest,
                         ::testing::Values(OpenFailure{"BtOpenAPI", -3005, 0x50007, {}},
                                           OpenFailure{
                                               "BtNotifyEvent", -1000, 0x50053, {"BtNotifyEvent 0", "BtCloseAPI"}}));

TEST_F(ToshibaTest, EntryPointsTheLibraryLacksAnswerNotLoaded) {
    // A library that lacks some entry points still opens; calls to the missing ones answer
    // API_NOT_LOADED and leave their output emptied, as "old" becoming "" shows. The address is
    // still read.
    UseLibraryIn(TOSHIBA_FAKE_PARTIAL_DIR);
    ProbedToshibaRadio radio(&manager_);
    ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(radio.IsAvailable());
    std::string name = "old";
    EXPECT_EQ(radio.GetName(name), ZOR_ERR_API_NOT_LOADED);
    EXPECT_EQ(name, "");
    EXPECT_EQ(radio.TurnOn(), ZOR_ERR_API_NOT_LOADED);
    std::uint64_t address = 0;
    EXPECT_EQ(radio.GetAddress(address), ZOR_ERR_SUCCESS);
    EXPECT_EQ(address, kLocalAddress);
}

TEST_F(ToshibaTest, ReadsAndSetsTheRadio) {
    ProbedToshibaRadio radio(&manager_);
    ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);

    std::uint64_t address = 0;
    EXPECT_EQ(radio.GetAddress(address), ZOR_ERR_SUCCESS);
    EXPECT_EQ(address, kLocalAddress);
    std::uint8_t version = 0;
    std::uint16_t revision = 0;
    EXPECT_EQ(radio.GetHciVersion(version, revision), ZOR_ERR_SUCCESS);
    EXPECT_EQ(version, 4);
    EXPECT_EQ(revision, 0x1234);
    EXPECT_EQ(radio.GetLmpVersion(version, revision), ZOR_ERR_SUCCESS);
    EXPECT_EQ(revision, 0x5678);
    std::uint16_t manufacturer = 0;
    EXPECT_EQ(radio.GetManufacturer(manufacturer), ZOR_ERR_SUCCESS);
    EXPECT_EQ(manufacturer, 0x000F);

    ASSERT_EQ(radio.SetName("desk"), ZOR_ERR_SUCCESS);
    ASSERT_EQ(radio.SetCod(0x5A020C), ZOR_ERR_SUCCESS);
    ASSERT_EQ(radio.SetConnectable(false), ZOR_ERR_SUCCESS);
    ASSERT_EQ(radio.SetDiscoverable(true), ZOR_ERR_SUCCESS);
    std::string name;
    std::uint32_t cod = 0;
    // Each output starts out as the opposite of the expected answer, so a getter that writes
    // nothing fails the check.
    bool connectable = true;
    bool discoverable = false;
    EXPECT_EQ(radio.GetName(name), ZOR_ERR_SUCCESS);
    EXPECT_EQ(radio.GetCod(cod), ZOR_ERR_SUCCESS);
    EXPECT_EQ(radio.GetConnectable(connectable), ZOR_ERR_SUCCESS);
    EXPECT_EQ(radio.GetDiscoverable(discoverable), ZOR_ERR_SUCCESS);
    EXPECT_EQ(name, "desk");
    EXPECT_EQ(cod, 0x5A020Cu);
    EXPECT_FALSE(connectable);
    EXPECT_TRUE(discoverable);
}

TEST_F(ToshibaTest, ARefusedCallAnswersItsMappedStatus) {
    ProbedToshibaRadio radio(&manager_);
    ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);
    // -1019 and -9 come back as their entries in the status table, not as a generic error.
    fake_.Fail("BtGetClassOfDevice", -1019);
    fake_.Fail("BtSetLocalDeviceName", -9);
    std::uint32_t cod = 1;
    EXPECT_EQ(radio.GetCod(cod), 0x50061);
    EXPECT_EQ(radio.SetName("desk"), ZOR_ERR_INVALID_ARGUMENT);
}

TEST_F(ToshibaTest, FollowsTheStackSwitchedOffAndOn) {
    OpenManager();
    // Counted after opening, so each power switch must add exactly one status change.
    const int changes = statusChanges_;
    fake_.Power(false);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ == changes + 1; }));
    EXPECT_FALSE(radio_->IsAvailable());
    fake_.Power(true);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ == changes + 2; }));
    EXPECT_TRUE(radio_->IsAvailable());
}

TEST_F(ToshibaTest, SwitchingThroughTheRadioIsReportedByTheStack) {
    ProbedToshibaRadio radio(&manager_);
    ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);
    // TurnOff and TurnOn only ask the stack; availability changes only when the stack reports it,
    // so each step pumps until it does.
    ASSERT_EQ(radio.TurnOff(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !radio.IsAvailable(); }));
    ASSERT_EQ(radio.TurnOn(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return radio.IsAvailable(); }));
    EXPECT_THAT(fake_.Calls("BtSetPowerSwitch"), ElementsAre("BtSetPowerSwitch 0", "BtSetPowerSwitch 1"));
}

}  // namespace
}  // namespace zorBluetooth
