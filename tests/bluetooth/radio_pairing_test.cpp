/*
 * Drives the pairing side of a fake radio through posted driver messages and direct pair and
 * unpair calls. PairingRadio records each answer the radio gives to a pairing question as a text
 * line such as PinReply 0000C0FFEE01 "1234". The fixture's Replies keeps only those lines. The
 * event log attached to the manager records the events raised and also supplies the handler's
 * answers through its pin, passkey and confirm fields. Each test posts messages, pumps until the
 * expected event or reply has appeared, and then compares the lines.
 */
#include <gtest/gtest.h>

#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/result_codes.h"
#include "tests/bluetooth/event_log.h"
#include "tests/bluetooth/fake_radio.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using Lines = std::vector<std::string>;

// The radio's name; each event line the log writes for this radio carries it right after the event
// name.
constexpr const char* kName = "BLED112 (/dev/ttyFAKE0)";
constexpr std::uint64_t kDevice = 0x0000C0FFEE01;
constexpr std::uint64_t kOther = 0x0000C0FFEE02;
// kDevice as the recorded lines print it: twelve upper-case hex digits with leading zeros, so
// kOther prints as 0000C0FFEE02.
constexpr const char* kDeviceText = "0000C0FFEE01";

// Records the answers to pairing questions as well.
class PairingRadio : public fake::FakeRadio {
public:
    using fake::FakeRadio::FakeRadio;

protected:
    std::int32_t ConfirmReply(std::uint64_t address, bool confirm) override {
        return Record("ConfirmReply", address, confirm);
    }
    std::int32_t IoCapabilityReply(std::uint64_t address, std::int32_t requirements, std::int32_t capability,
                                   bool oobPresent) override {
        return Record("IoCapabilityReply", address, requirements, capability, oobPresent);
    }
    std::int32_t NumericComparisonReply(std::uint64_t address, std::uint32_t number, bool confirm) override {
        return Record("NumericComparisonReply", address, number, confirm);
    }
    std::int32_t OobDataReply(std::uint64_t address, const zorBluetoothOobData& data) override {
        // Only the first hash byte and the last randomizer byte go into the line, so "OobDataReply
        // 0000C0FFEE01 0 0" only shows that those two bytes are zero.
        return Record("OobDataReply", address, data.Hash[0], data.Randomizer[15]);
    }
    std::int32_t PasskeyReply(std::uint64_t address, std::uint32_t passkey) override {
        return Record("PasskeyReply", address, passkey);
    }
    std::int32_t PinReply(std::uint64_t address, const std::string& pin) override {
        // The quotes keep an empty PIN visible in the line: a refusal records as PinReply
        // 0000C0FFEE01 "".
        return Record("PinReply", address, "\"" + pin + "\"");
    }
    std::int32_t ProtectionLevelReply(std::uint64_t address, zorGattProtectionLevel level) override {
        return Record("ProtectionLevelReply", address, level);
    }
};

// The two questions no driver here asks; the radio still answers them.
class ProtectionLevelRequestMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    explicit ProtectionLevelRequestMessage(std::uint64_t address)
        : CzorBluetoothRemoteDeviceMessage(21, ApiBled112, address) {}
};

class ConfirmRequestMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    explicit ConfirmRequestMessage(std::uint64_t address) : CzorBluetoothRemoteDeviceMessage(26, ApiBled112, address) {}
};

struct Question {
    const char* event;
    std::function<zorCommon::CzorMessage*()> make;
    const char* reply;  // empty when the driver gets no answer
};

// Every question the first test posts, in this order. Each comes with the exact line the radio
// must record when the log's pin, passkey and confirm keep their defaults.
const Question kQuestions[] = {
    {"IoCapabilityRequest", [] { return new CzorBluetoothIoCapRequestMessage(ApiBled112, kDevice); },
     "IoCapabilityReply 0000C0FFEE01 3 1 0"},
    {"ProtectionLevelRequest", [] { return new ProtectionLevelRequestMessage(kDevice); },
     "ProtectionLevelReply 0000C0FFEE01 0"},
    {"PinRequest", [] { return new CzorBluetoothPinRequestMessage(ApiBled112, kDevice); },
     "PinReply 0000C0FFEE01 \"\""},
    {"NumericComparison", [] { return new CzorBluetoothNumericComparisonMessage(ApiBled112, kDevice, 123456); },
     "NumericComparisonReply 0000C0FFEE01 123456 0"},
    {"PasskeyRequest", [] { return new CzorBluetoothPasskeyRequestMessage(ApiBled112, kDevice); },
     "PasskeyReply 0000C0FFEE01 0"},
    {"PasskeyNotification", [] { return new CzorBluetoothPasskeyNotificationMessage(ApiBled112, kDevice, 999); }, ""},
    {"Confirm", [] { return new ConfirmRequestMessage(kDevice); }, "ConfirmReply 0000C0FFEE01 0"},
    {"OobDataRequest", [] { return new CzorBluetoothOobDataRequestMessage(ApiBled112, kDevice); },
     "OobDataReply 0000C0FFEE01 0 0"},
};

class RadioPairing : public ::testing::Test {
protected:
    void SetUp() override {
        // Open must succeed before any test runs; ClearCalls then drops anything recorded while
        // opening, so later call lists start empty.
        ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);
        radio.ClearCalls();
    }
    void TearDown() override {
        if (radio.IsOpened()) radio.Close();
    }

    // Driver calls other than the availability checks of the public operations.
    Lines Replies() {
        Lines replies;
        for (const std::string& call : radio.Calls()) {
            // Keeps only calls with "Reply" in their text, which leaves out driver calls such as
            // RemotePair and RemoteUnpair.
            if (call.find("Reply") != std::string::npos) replies.push_back(call);
        }
        return replies;
    }

    // Declared before log and radio, which take it in their initializers. Members are built in
    // declaration order and destroyed in reverse, so the manager outlives both.
    CzorBluetoothManager manager;
    fake::EventLog log{manager};
    PairingRadio radio{&manager, kName};
};

TEST_F(RadioPairing, AnUnansweredQuestionIsRefused) {
    for (const Question& question : kQuestions) {
        SCOPED_TRACE(question.event);
        // Calls are cleared and events counted before each post, so the checks below see only what
        // this one question caused.
        radio.ClearCalls();
        const std::size_t before = log.Events().size();
        radio.Post(question.make());
        // Waits for one more event than before the post: the event this question raises.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return log.Events().size() > before; }));

        EXPECT_TRUE(log.Events().back().starts_with(std::string(question.event) + " " + kName + " " + kDeviceText));
        // An empty reply string means the radio must record no reply at all, as for
        // PasskeyNotification.
        EXPECT_EQ(Replies(), *question.reply ? Lines{question.reply} : Lines{});
    }
}

TEST_F(RadioPairing, TheHandlersAnswerGoesToTheDriver) {
    // These three values are what the radio forwards. Without them the lines would be the refusals
    // listed in kQuestions.
    log.pin = "1234";
    log.passkey = 654321;
    log.confirm = true;
    radio.Post(new CzorBluetoothPinRequestMessage(ApiBled112, kDevice));
    radio.Post(new CzorBluetoothPasskeyRequestMessage(ApiBled112, kDevice));
    radio.Post(new CzorBluetoothNumericComparisonMessage(ApiBled112, kDevice, 42));
    radio.Post(new ConfirmRequestMessage(kDevice));
    // The four replies must arrive in posting order, with the confirm flag recorded as 1.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Replies().size() == 4; }));

    EXPECT_EQ(Replies(), (Lines{"PinReply 0000C0FFEE01 \"1234\"", "PasskeyReply 0000C0FFEE01 654321",
                                "NumericComparisonReply 0000C0FFEE01 42 1", "ConfirmReply 0000C0FFEE01 1"}));
}

TEST_F(RadioPairing, AnUnavailableRadioAsksNothing) {
    radio.available = false;
    // The status change must be delivered before the request is posted, so the radio is already
    // unavailable when the PIN question arrives.
    radio.PostStatusChanged();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !log.EventsOf("StatusChanged").empty(); }));

    radio.Post(new CzorBluetoothPinRequestMessage(ApiBled112, kDevice));
    // Once PumpPending succeeds, the request must have raised no PinRequest event and sent no
    // reply.
    ASSERT_TRUE(testsupport::PumpPending());

    EXPECT_TRUE(log.EventsOf("PinRequest").empty());
    EXPECT_TRUE(Replies().empty());
}

TEST_F(RadioPairing, OnePairingAtATimeUntilItsCompletion) {
    // While kDevice is pairing, pairing any device is refused and so is unpairing kDevice itself.
    // Unpairing a different device still goes through.
    ASSERT_EQ(radio.RemotePair(kDevice, PairLowEnergy), ZOR_ERR_SUCCESS);
    EXPECT_EQ(radio.RemotePair(kOther, PairLowEnergy), ZOR_ERR_PAIRING_IN_PROGRESS);
    EXPECT_EQ(radio.RemoteUnpair(kDevice, PairLowEnergy, true), ZOR_ERR_PAIRING_IN_PROGRESS);
    EXPECT_EQ(radio.RemoteUnpair(kOther, PairLowEnergy, true), ZOR_ERR_SUCCESS);

    // Another device's completion, such as a bond the stack made on its own, leaves the pairing.
    radio.Post(new CzorBluetoothAuthenticationCompletedMessage(ApiBled112, kOther, ZOR_ERR_SUCCESS));
    // Both completions are logged in posting order with result 0. Only after kDevice's own
    // completion may kOther be paired.
    radio.Post(new CzorBluetoothAuthenticationCompletedMessage(ApiBled112, kDevice, ZOR_ERR_SUCCESS));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return log.EventsOf("AuthenticationCompleted").size() == 2; }));
    EXPECT_EQ(log.EventsOf("AuthenticationCompleted"),
              (Lines{std::string("AuthenticationCompleted ") + kName + " 0000C0FFEE02 0",
                     std::string("AuthenticationCompleted ") + kName + " 0000C0FFEE01 0"}));
    EXPECT_EQ(radio.RemotePair(kOther, PairLowEnergy), ZOR_ERR_SUCCESS);
}

TEST_F(RadioPairing, AFailedPairRequestStartsNoPairing) {
    // The driver's error comes back unchanged. Had the failed call marked a pairing as running,
    // the pair of kOther would get ZOR_ERR_PAIRING_IN_PROGRESS.
    radio.SetResult("RemotePair", ZOR_ERR_NOT_SUPPORTED);
    EXPECT_EQ(radio.RemotePair(kDevice, PairLowEnergy), ZOR_ERR_NOT_SUPPORTED);
    radio.SetResult("RemotePair", ZOR_ERR_SUCCESS);
    EXPECT_EQ(radio.RemotePair(kOther, PairLowEnergy), ZOR_ERR_SUCCESS);
}

TEST_F(RadioPairing, UnpairingNeedsAPairedDeviceUnlessForced) {
    radio.remotePaired = false;
    // An unforced unpair of an unpaired device is refused with ZOR_ERR_NOT_FOUND before the driver
    // is called, so no RemoteUnpair line is recorded.
    EXPECT_EQ(radio.RemoteUnpair(kDevice, PairLowEnergy, false), ZOR_ERR_NOT_FOUND);
    EXPECT_TRUE(radio.CallsOf("RemoteUnpair").empty());

    // Forcing skips the paired check. Once remotePaired is set, an unforced unpair also reaches
    // the driver.
    EXPECT_EQ(radio.RemoteUnpair(kDevice, PairLowEnergy, true), ZOR_ERR_SUCCESS);
    radio.remotePaired = true;
    EXPECT_EQ(radio.RemoteUnpair(kDevice, PairClassic, false), ZOR_ERR_SUCCESS);
    // The last recorded field is the pairing kind: PairLowEnergy prints as 2 and PairClassic as 1.
    EXPECT_EQ(radio.CallsOf("RemoteUnpair"), (Lines{"RemoteUnpair 0000C0FFEE01 2", "RemoteUnpair 0000C0FFEE01 1"}));
}

}  // namespace
