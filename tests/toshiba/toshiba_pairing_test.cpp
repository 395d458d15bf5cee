/*
 * Tests pairing through the Toshiba radio against a fake stack, with a keyboard whose PIN is 4711
 * and whose simple pairing support each test chooses. Each test adds the keyboard before opening
 * the manager, starts a classic pairing, then pumps messages until the manager records an
 * authentication result. Results are checked in the recorded PIN requests, the authentication
 * pairs, the fake's call log and the radio's paired state.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/common/result_codes.h"
#include "tests/toshiba/toshiba_fixture.h"

namespace zorBluetooth {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ToshibaPairingTest : public ToshibaTest {
protected:
    // The flag is stored as 1 or 0 in the fake device, and snprintf bounds the PIN copy to the
    // field's size.
    void AddKeyboard(bool simplePairing) {
        FakeTosBtDevice keyboard = FakeDevice(kKeyboard, "Keyboard");
        keyboard.SimplePairing = simplePairing ? 1 : 0;
        std::snprintf(keyboard.Pin, sizeof keyboard.Pin, "%s", "4711");
        fake_.AddDevice(keyboard);
    }

    // The ASSERTs here only end this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test. RemotePair returning success means only that pairing started, because the outcome
    // arrives later as an authentication event.
    void Pair() {
        ASSERT_EQ(radio_->RemotePair(kKeyboard, PairClassic), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !authentications_.empty(); }));
    }

    // EXPECT rather than ASSERT, because the helper must return a value; if the query fails, the
    // answer is false.
    bool Paired() {
        bool paired = false;
        EXPECT_EQ(radio_->GetRemotePaired(kKeyboard, paired), ZOR_ERR_SUCCESS);
        return paired;
    }
};

TEST_F(ToshibaPairingTest, ALegacyDeviceIsGivenThePinTheManagerAnswers) {
    AddKeyboard(false);
    ASSERT_NO_FATAL_FAILURE(OpenManager());
    // pin_ is set after the manager opens and before pairing starts, so the one PIN request is
    // answered with the device's own PIN.
    pin_ = "4711";
    ASSERT_NO_FATAL_FAILURE(Pair());
    EXPECT_THAT(pinRequests_, ElementsAre(kKeyboard));
    EXPECT_THAT(authentications_, ElementsAre(std::make_pair(kKeyboard, ZOR_ERR_SUCCESS)));
    // The PIN is given to the stack as an auto-reply for the keyboard's address, and that
    // auto-reply is cleared once the pairing ends.
    EXPECT_THAT(fake_.Calls("BtSetAutoReplyPinCode"), ElementsAre("BtSetAutoReplyPinCode 0017E9400012 4711"));
    EXPECT_THAT(fake_.Calls("BtClearAutoReplyPinCode"), ElementsAre("BtClearAutoReplyPinCode 0017E9400012"));
    EXPECT_TRUE(Paired());
}

TEST_F(ToshibaPairingTest, AWrongPinFailsThePairing) {
    AddKeyboard(false);
    ASSERT_NO_FATAL_FAILURE(OpenManager());
    // 0000 differs from the keyboard's 4711.
    pin_ = "0000";
    ASSERT_NO_FATAL_FAILURE(Pair());
    EXPECT_THAT(authentications_, ElementsAre(std::make_pair(kKeyboard, ZOR_ERR_NOT_AUTHENTICATED)));
    // The PIN is taken back whatever the outcome.
    EXPECT_EQ(fake_.Calls("BtClearAutoReplyPinCode").size(), 1u);
    EXPECT_FALSE(Paired());
}

TEST_F(ToshibaPairingTest, SimplePairingOnBothSidesNeedsNoPin) {
    AddKeyboard(true);
    ASSERT_NO_FATAL_FAILURE(OpenManager());
    ASSERT_NO_FATAL_FAILURE(Pair());
    // No PIN is asked for and no auto-reply is set, yet the pairing still succeeds.
    EXPECT_THAT(pinRequests_, IsEmpty());
    EXPECT_THAT(fake_.Calls("BtSetAutoReplyPinCode"), IsEmpty());
    EXPECT_THAT(authentications_, ElementsAre(std::make_pair(kKeyboard, ZOR_ERR_SUCCESS)));
    EXPECT_TRUE(Paired());
}

TEST_F(ToshibaPairingTest, ADeviceOutOfRangeTimesOut) {
    FakeTosBtDevice keyboard = FakeDevice(kKeyboard, "Keyboard");
    keyboard.InRange = 0;
    keyboard.SimplePairing = 1;
    fake_.AddDevice(keyboard);
    ASSERT_NO_FATAL_FAILURE(OpenManager());
    // Pairing still starts successfully; the timeout comes back only as the authentication result.
    ASSERT_NO_FATAL_FAILURE(Pair());
    EXPECT_THAT(authentications_, ElementsAre(std::make_pair(kKeyboard, ZOR_ERR_TIMEOUT)));
}

TEST_F(ToshibaPairingTest, LowEnergyPairingIsNotOffered) {
    AddKeyboard(true);
    ASSERT_NO_FATAL_FAILURE(OpenManager());
    // Refused at once, before any connection is attempted.
    EXPECT_EQ(radio_->RemotePair(kKeyboard, PairLowEnergy), ZOR_ERR_NOT_SUPPORTED);
    EXPECT_THAT(fake_.Calls("BtConnect"), IsEmpty());
}

TEST_F(ToshibaPairingTest, AManagerThatDoesNotHandlePairingCannotPair) {
    AddKeyboard(true);
    // Opened directly with false instead of through OpenManager, and pairing then refuses to
    // start.
    ASSERT_EQ(manager_.Open({ApiToshiba}, false), ZOR_ERR_SUCCESS);
    ASSERT_EQ(manager_.Count(), 1);
    EXPECT_EQ(manager_.Radio(0)->RemotePair(kKeyboard, PairClassic), ZOR_ERR_AUTHENTICATION_NOT_STARTED);
}

TEST_F(ToshibaPairingTest, AStackSwitchedOffEndsThePairingFirst) {
    AddKeyboard(true);
    ASSERT_NO_FATAL_FAILURE(OpenManager());
    ASSERT_EQ(radio_->RemotePair(kKeyboard, PairClassic), ZOR_ERR_SUCCESS);
    fake_.Power(false);
    // Pumps until both the radio has gone and the pairing has ended; exactly one result means that
    // switching off ends the pairing once.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !radio_->IsAvailable() && !authentications_.empty(); }));
    EXPECT_EQ(authentications_.size(), 1u);
}

}  // namespace
}  // namespace zorBluetooth
