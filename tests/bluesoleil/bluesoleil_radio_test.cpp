/*
 * Checks the radio's own dealings with the fake SDK: the order of its calls on open and close, the
 * undoing of partial registrations, the local radio's properties, the mode bits, turning off, and
 * status reports. BlueSoleilRadioTest builds a radio beside a manager that is never opened, so the
 * call log holds only that radio's calls and can be compared as one whole string.
 * BlueSoleilStatusTest instead uses the fixture's opened manager, where changes arrive as manager
 * events that the test pumps.
 */
#include <string>

#include <gtest/gtest.h>

#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "tests/bluesoleil/bluesoleil_fixture.h"

namespace zorBluetooth {
namespace {

// A radio of our own beside a closed manager, so that only the radio talks to the SDK.
class BlueSoleilRadioTest : public ::testing::Test {
protected:
    // Every test needs the fake SDK's library loaded; asserting here stops a test before the radio
    // fails for an unrelated reason.
    void SetUp() override { ASSERT_TRUE(sdk_.Loaded()); }

    FakeSdk sdk_{FAKE_SDK_FOLDER};
    CzorBluetoothManager beside_;
    // Members initialise in declaration order, so the radio is built after the fake SDK has
    // loaded. It is attached to beside_, which is never opened.
    std::unique_ptr<ProbedBlueSoleilRadio> radio_ = std::make_unique<ProbedBlueSoleilRadio>(&beside_);
};

// The registrations in the order Open makes them; the numbers in parentheses are the arguments the
// fake SDK logs with each call.
constexpr const char* kRegistrations =
    "Btsdk_RegisterGetStatusInfoCB4ThirdParty Btsdk_SetStatusInfoFlag "
    "Btsdk_RegisterCallback4ThirdParty(4) Btsdk_RegisterCallback4ThirdParty(5) "
    "Btsdk_RegisterCallbackEx(0,3) Btsdk_RegisterCallbackEx(13,3) Btsdk_RegisterCallbackEx(14,3) "
    "Btsdk_RegisterCallbackEx(16,3) Btsdk_RegisterCallbackEx(12,3) Btsdk_RegisterCallbackEx(15,3) "
    "Btsdk_RegisterCallbackEx(17,3) "
    "Btsdk_RegisterCallback4ThirdParty(9) Btsdk_RegisterCallback4ThirdParty(23) ";
// The exact reverse of kRegistrations, each with a null callback, ending with the status-info
// callback.
constexpr const char* kUnregistrations =
    "Btsdk_RegisterCallback4ThirdParty(23,null) Btsdk_RegisterCallback4ThirdParty(9,null) "
    "Btsdk_RegisterCallbackEx(17,3,null) Btsdk_RegisterCallbackEx(15,3,null) Btsdk_RegisterCallbackEx(12,3,null) "
    "Btsdk_RegisterCallbackEx(16,3,null) Btsdk_RegisterCallbackEx(14,3,null) Btsdk_RegisterCallbackEx(13,3,null) "
    "Btsdk_RegisterCallbackEx(0,3,null) "
    "Btsdk_RegisterCallback4ThirdParty(5,null) Btsdk_RegisterCallback4ThirdParty(4,null) "
    "Btsdk_RegisterGetStatusInfoCB4ThirdParty ";

TEST_F(BlueSoleilRadioTest, OpensAndClosesInTheSdksOrder) {
    ASSERT_EQ(radio_->Open(), ZOR_ERR_SUCCESS);
    // After registering, Open asks whether the SDK is initialised, whether Bluetooth is ready, and
    // twice whether hardware exists. The whole log is compared, so any extra or reordered call
    // fails the test.
    EXPECT_EQ(sdk_.Calls(), std::string("Btsdk_Init ") + kRegistrations +
                                "Btsdk_IsSDKInitialized Btsdk_IsBluetoothReady Btsdk_IsBluetoothHardwareExisted "
                                "Btsdk_IsBluetoothHardwareExisted ");
    // Clearing the log lets the close sequence be compared on its own.
    sdk_.fake_bssdk_clear_calls();
    ASSERT_EQ(radio_->Close(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(sdk_.Calls(), std::string(kUnregistrations) + "Btsdk_Done ");
}

TEST_F(BlueSoleilRadioTest, ASdkThatWillNotStartFailsTheOpen) {
    // A failing Btsdk_Init stops the open before any registration. No Btsdk_Done follows, as the
    // log holding only Btsdk_Init shows.
    sdk_.fake_bssdk_force_result("Btsdk_Init", 2284);
    EXPECT_EQ(radio_->Open(), ZOR_ERR_BLUESOLEIL_INIT_FAILED);
    // Nothing registered, nothing left to finish.
    EXPECT_EQ(sdk_.Calls(), "Btsdk_Init ");
    EXPECT_FALSE(radio_->IsOpened());
}

// Each registration is undone in reverse when a later one fails; a pairing callback is tried at
// the lower priority before it counts as failed.
TEST_F(BlueSoleilRadioTest, AFailedRegistrationUndoesTheEarlierOnes) {
    // Every Btsdk_RegisterCallbackEx fails, so the first pairing callback is tried at (0,3) and
    // again at (0,1) before Open gives up. The third-party and status-info registrations made
    // before it are then undone in reverse, Btsdk_Done ends the log, and Open returns
    // ZOR_ERR_NOT_SUPPORTED.
    sdk_.fake_bssdk_force_result("Btsdk_RegisterCallbackEx", 776);
    EXPECT_EQ(radio_->Open(), ZOR_ERR_NOT_SUPPORTED);
    EXPECT_EQ(sdk_.Calls(),
              "Btsdk_Init Btsdk_RegisterGetStatusInfoCB4ThirdParty Btsdk_SetStatusInfoFlag "
              "Btsdk_RegisterCallback4ThirdParty(4) Btsdk_RegisterCallback4ThirdParty(5) "
              "Btsdk_RegisterCallbackEx(0,3) Btsdk_RegisterCallbackEx(0,1) "
              "Btsdk_RegisterCallback4ThirdParty(5,null) Btsdk_RegisterCallback4ThirdParty(4,null) "
              "Btsdk_RegisterGetStatusInfoCB4ThirdParty Btsdk_Done ");
}

TEST_F(BlueSoleilRadioTest, ReadsAndSetsTheLocalRadio) {
    ASSERT_EQ(radio_->Open(), ZOR_ERR_SUCCESS);
    std::uint64_t address = 0;
    // These are the values the fake SDK reports for its local radio. GetLmpVersion reuses the
    // version and revision variables, so only its revision is checked.
    EXPECT_EQ(radio_->GetAddress(address), ZOR_ERR_SUCCESS);
    EXPECT_EQ(address, 0x0011223344AAu);
    std::uint8_t version = 0;
    std::uint16_t revision = 0;
    EXPECT_EQ(radio_->GetHciVersion(version, revision), ZOR_ERR_SUCCESS);
    EXPECT_EQ(version, 6);
    EXPECT_EQ(revision, 0x1234);
    EXPECT_EQ(radio_->GetLmpVersion(version, revision), ZOR_ERR_SUCCESS);
    EXPECT_EQ(revision, 0x5678);
    std::uint16_t manufacturer = 0;
    EXPECT_EQ(radio_->GetManufacturer(manufacturer), ZOR_ERR_SUCCESS);
    EXPECT_EQ(manufacturer, 10);
    EXPECT_TRUE(radio_->IsLeCapable());

    // Each setter is followed by its getter, showing that the value written is the value read
    // back.
    ASSERT_EQ(radio_->SetName("desk"), ZOR_ERR_SUCCESS);
    std::string name;
    EXPECT_EQ(radio_->GetName(name), ZOR_ERR_SUCCESS);
    EXPECT_EQ(name, "desk");
    ASSERT_EQ(radio_->SetCod(0x5A020C), ZOR_ERR_SUCCESS);
    std::uint32_t cod = 0;
    EXPECT_EQ(radio_->GetCod(cod), ZOR_ERR_SUCCESS);
    EXPECT_EQ(cod, 0x5A020Cu);
}

// Each mode bit is changed alone: the other keeps its value.
TEST_F(BlueSoleilRadioTest, ConnectableAndDiscoverableAreBitsOfOneMode) {
    // The fake SDK starts connectable and not discoverable. The locals start at the opposite
    // values, so a getter that writes nothing fails.
    ASSERT_EQ(radio_->Open(), ZOR_ERR_SUCCESS);
    bool connectable = false;
    bool discoverable = true;
    ASSERT_EQ(radio_->GetConnectable(connectable), ZOR_ERR_SUCCESS);
    ASSERT_EQ(radio_->GetDiscoverable(discoverable), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(connectable);
    EXPECT_FALSE(discoverable);

    // Discoverable is set first and connectable cleared after it, so the second call would undo
    // the first if it wrote the whole mode rather than its own bit.
    ASSERT_EQ(radio_->SetDiscoverable(true), ZOR_ERR_SUCCESS);
    ASSERT_EQ(radio_->SetConnectable(false), ZOR_ERR_SUCCESS);
    ASSERT_EQ(radio_->GetConnectable(connectable), ZOR_ERR_SUCCESS);
    ASSERT_EQ(radio_->GetDiscoverable(discoverable), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(connectable);
    EXPECT_TRUE(discoverable);

    // When reading the mode fails with 1028, the setter returns ZOR_ERR_TIMEOUT without writing:
    // no Btsdk_SetDiscoveryMode appears after the last Btsdk_GetDiscoveryMode.
    sdk_.fake_bssdk_force_result("Btsdk_GetDiscoveryMode", 1028);
    EXPECT_EQ(radio_->SetConnectable(true), ZOR_ERR_TIMEOUT);
    EXPECT_EQ(sdk_.Calls().find("Btsdk_SetDiscoveryMode", sdk_.Calls().rfind("Btsdk_GetDiscoveryMode")),
              std::string::npos);
}

TEST_F(BlueSoleilRadioTest, TurnsOffOnlyAnInitialisedSdk) {
    ASSERT_EQ(radio_->Open(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(radio_->TurnOff(), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(radio_->IsAvailable());
    EXPECT_EQ(radio_->TurnOn(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(radio_->IsAvailable());

    // The state set here makes Btsdk_IsSDKInitialized the only call TurnOff makes before it
    // returns ZOR_ERR_API_NOT_LOADED.
    sdk_.fake_bssdk_set_state(0, 1, 1);
    sdk_.fake_bssdk_clear_calls();
    EXPECT_EQ(radio_->TurnOff(), ZOR_ERR_API_NOT_LOADED);
    EXPECT_EQ(sdk_.Calls(), "Btsdk_IsSDKInitialized ");
}

class BlueSoleilStatusTest : public BlueSoleilManagerTest {};

// The status callback tells the radio to look again; a change of any of the three answers is
// reported, and a call for another status value is not.
TEST_F(BlueSoleilStatusTest, AvailabilityChangesAreReported) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_TRUE(radio_->IsAvailable());
    // Events left over from opening are pumped away and the count reset, so only the changes below
    // are counted.
    ASSERT_TRUE(testsupport::PumpPending());
    statusChanges_ = 0;

    // The state changes, but the status value fired is 1 rather than BTSDK_STATUS_CHANGED, so the
    // radio does not look again and no change is reported.
    sdk_.fake_bssdk_set_state(1, 0, 1);
    ASSERT_EQ(sdk_.fake_bssdk_fire_status(1), 1);
    ASSERT_TRUE(testsupport::PumpPending());
    EXPECT_EQ(statusChanges_, 0);

    // BTSDK_STATUS_CHANGED makes the radio read the state again and report the change, after which
    // the radio is unavailable.
    ASSERT_EQ(sdk_.fake_bssdk_fire_status(BTSDK_STATUS_CHANGED), 1);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ == 1; }));
    EXPECT_FALSE(radio_->IsAvailable());

    sdk_.fake_bssdk_set_state(1, 1, 1);
    ASSERT_EQ(sdk_.fake_bssdk_fire_status(BTSDK_STATUS_CHANGED), 1);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ == 2; }));
    EXPECT_TRUE(radio_->IsAvailable());
}

TEST_F(BlueSoleilStatusTest, WithoutPairingNoPairingCallbacksAndNoPairing) {
    // With Open(false), no Btsdk_RegisterCallbackEx appears in the log, and RemotePair refuses
    // with ZOR_ERR_AUTHENTICATION_NOT_STARTED.
    ASSERT_NO_FATAL_FAILURE(Open(false));
    EXPECT_EQ(sdk_.Calls().find("Btsdk_RegisterCallbackEx"), std::string::npos);
    sdk_.fake_bssdk_add_device(kHeadset, BTSDK_DEVTYPE_CLASSIC, 0, 1, "headset");
    EXPECT_EQ(radio_->RemotePair(kHeadset, PairAutomatic), ZOR_ERR_AUTHENTICATION_NOT_STARTED);
}

// Once the radio closed its callbacks are gone, and one the SDK still had under way finds no
// process radio to post to.
TEST_F(BlueSoleilStatusTest, ACallbackAfterCloseReachesNoRadio) {
    ASSERT_NO_FATAL_FAILURE(Open());
    manager_.Close();
    statusChanges_ = 0;
    // fire_status returned 1 while a callback was registered; 0 here shows that none remains to
    // take the call.
    EXPECT_EQ(sdk_.fake_bssdk_fire_status(BTSDK_STATUS_CHANGED), 0);
    ASSERT_TRUE(testsupport::PumpPending());
    EXPECT_EQ(statusChanges_, 0);
}

}  // namespace
}  // namespace zorBluetooth
