/*
 * Drives CVondrelDlg through ControllerTest. Each test prepares state files, fake peripherals or
 * stack results, then calls Start and the dialog's handlers, and checks the recorded view lines,
 * trace lines, GATT calls and state files. Link set-up and link loss happen asynchronously and are
 * waited for with PumpUntil on an enabled-state predicate; refusals happen during the click and
 * are checked right after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/text_keys.h"
#include "controller_fixture.h"
#include "framework/common/exception_texts.h"
#include "framework/common/result_codes.h"
#include "tests/support/pump.h"

namespace vondrel::testing_support {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// With no state files the defaults show: registered address 0, battery class 5 and nothing traced.
TEST_F(ControllerTest, StartsWithoutStateFilesInKoreanWithNoDevice) {
    Start();
    EXPECT_THAT(view_.calls, ElementsAre("label 1004 등록된장치", "button 1000 135", "button 1001 134",
                                         "button 1002 227", "repaint 4"));
    EXPECT_THAT(trace_.lines(), IsEmpty());
    EXPECT_EQ(dlg_->registeredAddress(), 0u);
    EXPECT_EQ(dlg_->batteryClass(), 5);
}

TEST_F(ControllerTest, StartsFromTheStateFiles) {
    // address.txt holds the address in decimal and the name on the next line; 113780617491 is
    // kR37Address, and the model flags follow from the name.
    dir_.Write("state/address.txt", "113780617491\nMyR37Device\n");
    dir_.Write("state/batteryState.txt", "3\n");
    dir_.Write("state/language.txt", "en\n");
    Start();

    EXPECT_EQ(dlg_->registeredAddress(), kR37Address);
    EXPECT_TRUE(dlg_->status().isR37);
    EXPECT_FALSE(dlg_->status().isR31);
    EXPECT_EQ(dlg_->batteryClass(), 3);
    EXPECT_THAT(trace_.lines(), ElementsAre("IsR37 : 1", "pame name name : MyR37Device", "en"));
    EXPECT_THAT(view_.Calls("label 1005"), ElementsAre("label 1005 MyR37Device"));
    EXPECT_THAT(view_.Calls("button"), ElementsAre("button 1000 135", "button 1001 134", "button 1002 227",
                                                   "button 1000 212", "button 1001 213", "button 1002 225"));
    EXPECT_THAT(view_.Calls("label 1004"),
                ElementsAre("label 1004 등록된장치", "label 1004 " + LookupText(textkey::kRegisteredDevice)));
    EXPECT_THAT(view_.Calls("repaint"), ElementsAre("repaint 10"));
}

// "english" is read as "engl", which is no language: Korean, and the file says so from then on.
TEST_F(ControllerTest, AnUnknownStoredLanguageFallsBackToKorean) {
    dir_.Write("state/language.txt", "english\n");
    Start();
    EXPECT_EQ(dlg_->languageCode(), "kr");
    EXPECT_EQ(dir_.Read("state/language.txt"), "kr\n");
    EXPECT_THAT(view_.Calls("button 1001"), ElementsAre("button 1001 134", "button 1001 134"));
}

TEST_F(ControllerTest, ConnectWithoutARegistrationOpensTheRegistration) {
    Start();
    // The chooser answer is set before the click, so Connect with no registration only registers
    // and saves this device.
    view_.chosenDevice = Registration{kR31Address, "MorvasetR31"};
    dlg_->OnConnectClicked();

    EXPECT_THAT(trace_.lines(), ElementsAre("add device?", "paname : MorvasetR31", "save_address : 113780617777"));
    EXPECT_THAT(view_.Calls("choose"), ElementsAre("choose device"));
    EXPECT_THAT(view_.Calls("label 1005"), ElementsAre("label 1005 MorvasetR31"));
    EXPECT_EQ(dir_.Read("state/address.txt"), "113780617777\nMorvasetR31\n");
    EXPECT_TRUE(dlg_->connectEnabled());
}

TEST_F(ControllerTest, RegistrationWithoutARadioTellsTheUser) {
    stack_.dongles = 0;
    Start();
    // Clearing the log keeps start-up calls out of the expectation.
    view_.calls.clear();
    dlg_->OnRegisterClicked();
    EXPECT_THAT(view_.calls, ElementsAre(Box(textkey::kDongleError, "ok topmost"), "button 1001 134"));
}

TEST_F(ControllerTest, ConnectSetsUpTheLinkAndMinimises) {
    Start();
    dlg_->Register(Registration{kR37Address, "MorvasetR37"});
    view_.calls.clear();
    EXPECT_EQ(dlg_->linkState(), LinkState::Idle);
    dlg_->OnConnectClicked();
    // The click itself only changes button 1001; everything else happens while pumping.
    EXPECT_THAT(view_.calls, ElementsAre("button 1001 199"));
    EXPECT_EQ(dlg_->linkState(), LinkState::Connecting);
    ASSERT_TRUE(testsupport::PumpUntil([this] { return dlg_->disconnectEnabled(); }));
    EXPECT_EQ(dlg_->linkState(), LinkState::Up);

    EXPECT_THAT(view_.calls, ElementsAre("button 1001 199", Box(textkey::kConnectComplete, "ok information", "Notify"),
                                         "button 1002 231", "minimize"));
    EXPECT_THAT(trace_.lines(), ElementsAre("paname : MorvasetR37", "save_address : 113780617491",
                                            "113780617491 Connected Succeed", "0  1"));
    // Each connect starts with a discovery, logged with timeout argument 2.
    EXPECT_EQ(stack_.Calls().front(), "discover 2");
    EXPECT_TRUE(dlg_->linkReady());
    EXPECT_FALSE(dlg_->connectEnabled());
}

TEST_F(ControllerTest, ASecondConnectWhileConnectingOnlyTraces) {
    Start();
    dlg_->Register(Registration{kR37Address, "MorvasetR37"});
    dlg_->OnConnectClicked();
    // The second click comes while the first is still connecting; it traces "return " and starts
    // no second discovery.
    dlg_->OnConnectClicked();
    EXPECT_THAT(trace_.lines(), Contains("return "));
    ASSERT_TRUE(testsupport::PumpUntil([this] { return dlg_->disconnectEnabled(); }));
    EXPECT_EQ(stack_.CallsStartingWith("discover").size(), 1u);
}

// The model comes from the advertised name at every connect; a name of neither model keeps the flags.
TEST_F(ControllerTest, ConnectTakesTheModelFromTheName) {
    stack_.peripherals[0x0A] = FakePeripheral::R31("MorvasetR31-Lab");
    stack_.peripherals[0x0B] = FakePeripheral::R37("xMorvasetR37x");
    stack_.peripherals[0x0C] = FakePeripheral::R37("OtherR37");
    Start();
    struct Step {
        std::uint64_t address;
        const char* name;
        bool isR31;
        bool isR37;
    };
    // 0x0C comes once after an R31 and once after an R37, showing that a name matching neither
    // model leaves the previous flags as they were.
    const Step steps[] = {{0x0A, "MorvasetR31-Lab", true, false},
                          {0x0C, "OtherR37", true, false},
                          {0x0B, "xMorvasetR37x", false, true},
                          {0x0C, "OtherR37", false, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        dlg_->Register(Registration{step.address, step.name});
        dlg_->OnConnectClicked();
        ASSERT_TRUE(testsupport::PumpUntil([this] { return dlg_->disconnectEnabled(); }));
        EXPECT_EQ(dlg_->status().isR31, step.isR31);
        EXPECT_EQ(dlg_->status().isR37, step.isR37);
        // Closing the link lets the next step connect from idle.
        dlg_->CloseLink();
    }
}

TEST_F(ControllerTest, ARefusedConnectTellsWhyAndEnablesConnectAgain) {
    struct Case {
        std::int32_t result;
        const char* key;
    };
    const Case cases[] = {{ZOR_ERR_CONNECTION_NOT_ACTIVE, textkey::kDevicePowerCheck},
                          {ZOR_ERR_CONNECTION_FAILED, textkey::kRestartProgram}};
    Start();
    dlg_->Register(Registration{kR37Address, "MorvasetR37"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The stack reads this at each connect, so each case is refused during the click itself,
        // with no pumping needed.
        stack_.createConnectionResult = c.result;
        view_.calls.clear();
        dlg_->OnConnectClicked();
        EXPECT_THAT(view_.calls, ElementsAre("button 1001 199", Box(c.key, "ok error"), "button 1001 134"));
        EXPECT_TRUE(dlg_->connectEnabled());
    }
}

TEST_F(ControllerTest, AFailedDiscoveryIsShownAndTheConnectGoesOn) {
    stack_.discoverResult = ZOR_ERR_DISCOVERY_RUNNING;
    Start();
    Connect(kR37Address, "MorvasetR37");
    // The discovery failure is reported in a box, yet the Connect helper still sees the link come
    // up.
    EXPECT_THAT(view_.calls, Contains("box [Error: 0x0005001C] [Vondrel] ok"));
}

TEST_F(ControllerTest, ConnectWithoutARadioTellsTheUserAndStaysIdle) {
    stack_.dongles = 0;
    Start();
    dlg_->Register(Registration{kR37Address, "MorvasetR37"});
    view_.calls.clear();
    dlg_->OnConnectClicked();
    EXPECT_THAT(view_.calls,
                ElementsAre("button 1001 199", Box(textkey::kDongleError, "ok topmost"), "button 1001 134"));
    EXPECT_TRUE(dlg_->connectEnabled());
}

// A set-up that failed leaves the link up and Connect active; connecting another device then asks
// the connected client for a new address, which the framework refuses with an exception.
TEST_F(ControllerTest, AnExceptionDuringConnectIsShownWithItsText) {
    // Only subscribe fails, so the set-up stops part way; the test therefore waits for Connect to
    // be enabled again, not Disconnect.
    stack_.peripherals[kR37Address].results["subscribe"] = ZOR_ERR_CONNECTION_FAILED;
    Start();
    dlg_->Register(Registration{kR37Address, "MorvasetR37"});
    dlg_->OnConnectClicked();
    ASSERT_TRUE(testsupport::PumpUntil([this] { return dlg_->connectEnabled(); }));

    dlg_->Register(Registration{kR31Address, "MorvasetR31"});
    view_.calls.clear();
    dlg_->OnConnectClicked();
    // The framework's exception text appears in a box captioned ERROR, and Connect stays disabled
    // afterwards.
    EXPECT_THAT(view_.calls, ElementsAre("button 1001 199",
                                         TraceJoin("box [", zorCommon::kPropertyOnConnectedClient, "] [ERROR] ok")));
    EXPECT_FALSE(dlg_->connectEnabled());
}

TEST_F(ControllerTest, ALostLinkReturnsToIdleAndTellsTheUser) {
    Start();
    Connect(kR37Address, "MorvasetR37");
    view_.calls.clear();
    // DropLink returns once the message is posted; pumping lets the dialog handle it.
    stack_.DropLink();
    ASSERT_TRUE(testsupport::PumpUntil([this] { return dlg_->connectEnabled(); }));

    EXPECT_THAT(view_.calls, ElementsAre("flash", "button 1001 134", "button 1002 227", "repaint 10",
                                         Box(textkey::kDisconnect, "ok topmost foreground")));
    EXPECT_THAT(trace_.lines(), Contains(TraceJoin("113780617491 Disconnected Reason : ", ZOR_ERR_REMOTE_TERMINATED)));
    EXPECT_FALSE(dlg_->disconnectEnabled());
    EXPECT_EQ(dlg_->linkState(), LinkState::Idle);
    // Nothing reconnects by itself; Connect works again.
    stack_.ClearCalls();
    Connect(kR37Address, "MorvasetR37");
    EXPECT_THAT(stack_.Calls(), Contains("services"));
}

TEST_F(ControllerTest, DisconnectEndsTheLinkAndForgetsTheDevice) {
    Start();
    Connect(kR31Address, "MorvasetR31");
    view_.calls.clear();
    dlg_->OnDisconnectClicked();

    EXPECT_THAT(view_.calls, ElementsAre("button 1002 227", "flash", "button 1001 134", "button 1002 227", "repaint 4",
                                         Box(textkey::kDisconnect, "ok topmost foreground"), "label 1005 "));
    EXPECT_THAT(trace_.lines(), Contains("113780617777 Disconnected Reason : 0"));
    EXPECT_FALSE(std::filesystem::exists(StateFolder() / "address.txt"));
    // R31's data characteristic at 0x0030 is set to notify at connect and switched off at
    // disconnect.
    EXPECT_THAT(stack_.CallsStartingWith("configure 0x0030"),
                ElementsAre("configure 0x0030 notify", "configure 0x0030 off"));

    // A second Disconnect with nothing connected only traces "return".
    dlg_->OnDisconnectClicked();
    EXPECT_EQ(trace_.lines().back(), "return");
    // With no chosen device the chooser returns nothing, so Connect stops after asking "add
    // device?".
    view_.chosenDevice.reset();
    dlg_->OnConnectClicked();
    EXPECT_EQ(trace_.lines().back(), "add device?");
}

TEST_F(ControllerTest, AFailedDeletionOfTheRegistrationIsTraced) {
    Start();
    // With no address.txt to delete, the failure is traced and the label and address stay
    // untouched.
    dlg_->ForgetRegistration();
    EXPECT_THAT(trace_.lines(), ElementsAre("실패"));
    EXPECT_THAT(view_.Calls("label 1005"), IsEmpty());
    EXPECT_EQ(dlg_->registeredAddress(), 0u);
}

TEST_F(ControllerTest, RegisterTearsDownALinkFirst) {
    Start();
    Connect(kR37Address, "MorvasetR37");
    view_.chosenDevice = Registration{kR31Address, "MorvasetR31"};
    dlg_->OnRegisterClicked();

    EXPECT_TRUE(dlg_->connectEnabled());
    // The unsubscribes follow R37's table order: battery, charge, data.
    EXPECT_THAT(stack_.CallsStartingWith("unsubscribe"),
                ElementsAre("unsubscribe 0x0013", "unsubscribe 0x0016", "unsubscribe 0x0019"));
    EXPECT_THAT(view_.Calls("box"), Contains(Box(textkey::kDisconnect, "ok topmost foreground")));
    EXPECT_EQ(dlg_->registeredAddress(), kR31Address);
}

TEST_F(ControllerTest, ChangingTheLanguageReskinsInTheButtonsPresentState) {
    Start();
    Connect(kR37Address, "MorvasetR37");
    view_.calls.clear();
    view_.chosenLanguage = "en";
    dlg_->OnLanguageClicked();
    // The buttons are reskinned for the new language in their connected-state images, and the
    // choice is saved.
    EXPECT_THAT(view_.Calls("button"), ElementsAre("button 1000 212", "button 1001 203", "button 1002 229"));
    EXPECT_EQ(dir_.Read("state/language.txt"), "en\n");

    view_.calls.clear();
    view_.chosenLanguage.reset();
    // A cancelled chooser records only the question, and nothing is reskinned.
    dlg_->OnLanguageClicked();
    EXPECT_THAT(view_.calls, ElementsAre("choose language en"));
}

TEST_F(ControllerTest, TheBatteryTimerKeepsTheClass) {
    dir_.Write("state/batteryState.txt", "2\n");
    Start();
    // The timer writes the stored class back unchanged and traces it as the last line.
    dlg_->OnBatteryTimer();
    EXPECT_EQ(dir_.Read("state/batteryState.txt"), "2\n");
    EXPECT_EQ(trace_.lines().back(), "current state : 2");
}

}  // namespace
}  // namespace vondrel::testing_support
