/*
 * Runs pairings through the radio against the fake SDK, with the manager's events taking the
 * user's part: each handler records which address was asked and gives a fixed answer. Pair starts
 * an automatic pairing and pumps events until one authentication outcome arrives, so each test
 * reads the result the radio reported alongside the reply the SDK logged. The tests cover each
 * kind of question, a pairing with no question, an address with no handle, a pairing the device
 * began, and closing while a question waits.
 */
#include <string>

#include <gtest/gtest.h>

#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "tests/bluesoleil/bluesoleil_fixture.h"
#include "tests/support/wait.h"

namespace zorBluetooth {
namespace {

// The user's answers to the stack's questions, given through the manager's events.
class BlueSoleilPairingTest : public BlueSoleilManagerTest {
protected:
    // The headset is added and the three handlers hooked before Open runs, so the radio finds the
    // device already listed and any question asked during a pairing reaches a handler.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BlueSoleilManagerTest::SetUp());
        sdk_.fake_bssdk_add_device(kHeadset, BTSDK_DEVTYPE_CLASSIC, 0, 1, "headset");
        manager_.OnNumericComparison.Hook(this, &BlueSoleilPairingTest::NumericComparison);
        manager_.OnPinRequest.Hook(this, &BlueSoleilPairingTest::PinRequest);
        manager_.OnPasskeyRequest.Hook(this, &BlueSoleilPairingTest::PasskeyRequest);
        ASSERT_NO_FATAL_FAILURE(Open());
    }

    // Answers with confirm_, which each case sets beforehand; number_ keeps the last number shown,
    // so the test can check that the SDK's value came through.
    void NumericComparison(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address, std::uint32_t number,
                           bool& confirm) {
        asked_ = address;
        number_ = number;
        confirm = confirm_;
    }
    // The PIN and passkey answers are fixed, so the SDK's logged reply is always "PinCodeReply
    // 0000" or "PasskeyReqReply 123456".
    void PinRequest(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address, std::string& pin) {
        asked_ = address;
        pin = "0000";
    }
    void PasskeyRequest(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address, std::uint32_t& passkey) {
        asked_ = address;
        passkey = 123456;
    }

    // Returns RemotePair's error if the start fails, -1 if no outcome arrives while pumping, and
    // otherwise the reported result. The list is cleared first so that an outcome left by an
    // earlier pairing is not read as this one's.
    std::int32_t Pair(std::uint64_t address) {
        authentications_.clear();
        const std::int32_t result = radio_->RemotePair(address, PairAutomatic);
        if (result != ZOR_ERR_SUCCESS) return result;
        if (!testsupport::PumpUntil([&] { return !authentications_.empty(); })) return -1;
        EXPECT_EQ(authentications_.size(), 1u);
        EXPECT_EQ(authentications_[0].first, address);
        return authentications_[0].second;
    }

    std::uint64_t asked_ = 0;
    std::uint32_t number_ = 0;
    bool confirm_ = true;
};

TEST_F(BlueSoleilPairingTest, TheStacksQuestionIsAnsweredByTheUser) {
    struct Case {
        std::uint32_t question;
        std::uint32_t value;
        bool confirm;
        const char* answer;
        std::int32_t result;
    };
    // Each case unpairs first so the headset starts unpaired, then sets the question the fake SDK
    // will ask. It then checks which address was asked, the reply the SDK logged, and whether the
    // device ended paired. Only the refusal is expected to leave the device unpaired.
    const Case cases[] = {
        {BTSDK_EVENT_USER_CONFIRM_REQ, 654321, true, "UsrCfmReqReply 1", ZOR_ERR_SUCCESS},
        // A refusal ends the pairing with the SDK's answer.
        {BTSDK_EVENT_USER_CONFIRM_REQ, 654321, false, "UsrCfmReqReply 0", ZOR_ERR_NOT_AUTHENTICATED},
        {BTSDK_EVENT_PIN_CODE_REQ, 0, true, "PinCodeReply 0000", ZOR_ERR_SUCCESS},
        {BTSDK_EVENT_PASSKEY_REQ, 0, true, "PasskeyReqReply 123456", ZOR_ERR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(radio_->RemoteUnpair(kHeadset, PairAutomatic, true), ZOR_ERR_SUCCESS);
        sdk_.fake_bssdk_set_pairing(c.question, c.value, 1029);
        confirm_ = c.confirm;
        asked_ = 0;
        EXPECT_EQ(Pair(kHeadset), c.result);
        EXPECT_EQ(asked_, kHeadset);
        EXPECT_EQ(std::string(sdk_.fake_bssdk_last_answer()), c.answer);
        EXPECT_EQ(sdk_.fake_bssdk_device_paired(kHeadset), c.result == ZOR_ERR_SUCCESS ? 1 : 0);
    }
    // Only the two numeric comparisons carry a number, both 654321, so number_ ends with that
    // value.
    EXPECT_EQ(number_, 654321u);
}

TEST_F(BlueSoleilPairingTest, APairingWithoutQuestionsReportsTheSdksResult) {
    // With no question asked, the outcome follows the result set here: 0 ends as ZOR_ERR_SUCCESS
    // with the device paired, and 1028 below ends as ZOR_ERR_TIMEOUT.
    sdk_.fake_bssdk_set_pairing(BTSDK_EVENT_INQUIRY_COMPLETE, 0, 0);
    EXPECT_EQ(Pair(kHeadset), ZOR_ERR_SUCCESS);
    EXPECT_EQ(sdk_.fake_bssdk_device_paired(kHeadset), 1);
    bool paired = false;
    EXPECT_EQ(radio_->GetRemotePaired(kHeadset, paired), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(paired);

    EXPECT_EQ(radio_->RemoteUnpair(kHeadset, PairAutomatic, false), ZOR_ERR_SUCCESS);
    EXPECT_EQ(sdk_.fake_bssdk_device_paired(kHeadset), 0);

    sdk_.fake_bssdk_set_pairing(BTSDK_EVENT_INQUIRY_COMPLETE, 0, 1028);
    EXPECT_EQ(Pair(kHeadset), ZOR_ERR_TIMEOUT);
}

// The SDK neither knows the device nor will add it: no handle to pair.
TEST_F(BlueSoleilPairingTest, AnUnknownDeviceHasNoHandle) {
    // Forcing Btsdk_AddRemoteDevice to return 0 leaves kPhone, which the fixture never added,
    // without a handle. The log then shows that Btsdk_PairDevice is never reached.
    sdk_.fake_bssdk_force_result("Btsdk_AddRemoteDevice", 0);
    EXPECT_EQ(Pair(kPhone), ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE);
    EXPECT_EQ(sdk_.Calls().find("Btsdk_PairDevice"), std::string::npos);
}

// A device that pairs by itself reports its outcome through the authentication callback.
TEST_F(BlueSoleilPairingTest, APairingTheDeviceBeganIsReported) {
    const std::uint32_t handle = sdk_.fake_bssdk_add_device(kKeyboard, BTSDK_DEVTYPE_CLASSIC, 0, 1, "keyboard");
    // The event names the keyboard by the handle the fake SDK gave it, and the radio turns that
    // handle back into the address. Result 1029 reaches the callback as ZOR_ERR_NOT_AUTHENTICATED.
    ASSERT_EQ(sdk_.fake_bssdk_fire_event(BTSDK_EVENT_AUTHENTICATION, handle, 0, 1029), 1);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !authentications_.empty(); }));
    EXPECT_EQ(authentications_[0], std::make_pair(kKeyboard, ZOR_ERR_NOT_AUTHENTICATED));
}

// Closing while the stack waits for an answer nobody gives: the question is withdrawn and the
// pairing thread ends before the radio is gone.
TEST_F(BlueSoleilPairingTest, ClosingDuringAQuestionCancelsThePairing) {
    // Nothing is pumped here, so the handler never answers the question. Waiting for
    // Btsdk_PairDevice in the log makes Close land while the pairing is under way.
    sdk_.fake_bssdk_set_pairing(BTSDK_EVENT_USER_CONFIRM_REQ, 1, 1029);
    ASSERT_EQ(radio_->RemotePair(kHeadset, PairAutomatic), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sdk_.Calls().find("Btsdk_PairDevice") != std::string::npos; }));
    manager_.Close();
    // Since nothing is pumped after Close, the cancelled outcome must have been delivered by Close
    // itself.
    ASSERT_EQ(authentications_.size(), 1u);
    EXPECT_EQ(authentications_[0], std::make_pair(kHeadset, ZOR_ERR_PAIRING_CANCELLED));
    EXPECT_EQ(sdk_.fake_bssdk_device_paired(kHeadset), 0);
}

}  // namespace
}  // namespace zorBluetooth
