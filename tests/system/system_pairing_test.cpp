/*
 * Pairs simulated devices through the radio and checks what the owner is asked and how each
 * pairing ends. The fixture hooks every pairing event of the manager. Each question is written
 * into asked_ as a short text and answered from answers_, and the completion event stores its
 * result and address. Pair clears those records, starts pairing and pumps messages until the
 * result is in, so the handlers run on this thread. The tests cover each pairing method, how the
 * stack's errors translate, requests refused before they start, pairing the device asks for,
 * withdrawn questions, the agent's return after a restart and callers other than the stack.
 */
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "drivers/system/system_radio.h"
#include "drivers/system/system_result_codes.h"
#include "tests/support/deadline.h"
#include "tests/support/pump.h"
#include "tests/support/wait.h"
#include "tests/system/system_stack_fixture.h"

namespace zorBluetooth {
namespace {

using bluezsim::Pairing;

// What the owner answers to the questions of one pairing.
struct Answers {
    // Answers both the numeric comparison and the plain confirmation; false refuses.
    bool confirm = false;
    // Empty by default, and the cases show an empty PIN refuses the pairing.
    std::string pin;
    // Given as the passkey when the device asks for one.
    std::uint32_t passkey = 0;
};

class SystemPairingTest : public SystemStackTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SystemStackTest::SetUp());
        // Each hook records its question in asked_ and, where an answer is expected, writes it
        // through its reference argument.
        manager_.OnNumericComparison.Hook(this, &SystemPairingTest::NumericComparison);
        manager_.OnPinRequest.Hook(this, &SystemPairingTest::PinRequest);
        manager_.OnPasskeyRequest.Hook(this, &SystemPairingTest::PasskeyRequest);
        manager_.OnPasskeyNotification.Hook(this, &SystemPairingTest::PasskeyNotification);
        manager_.OnConfirm.Hook(this, &SystemPairingTest::Confirm);
        manager_.OnAuthenticationCompleted.Hook(this, &SystemPairingTest::AuthenticationCompleted);
    }

    // A device beside the two models that pairs the given way.
    void AddPairer(std::uint64_t address, Pairing pairing) {
        // Every pairer uses the same model; only its address and its pairing method differ.
        sim_->AddDevice({.address = address, .model = simdevices::MakeR37("MorvasetR37", 62), .pairing = pairing});
    }

    // Pairs through the radio and delivers messages until the outcome is in.
    std::optional<std::int32_t> Pair(std::uint64_t address) {
        // Cleared so that asked_ and completed_ hold only this pairing's questions and result.
        asked_.clear();
        completed_.reset();
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value. The pump below still waits for the outcome.
        EXPECT_EQ(radio_->RemotePair(address, PairAutomatic), ZOR_ERR_SUCCESS);
        // nullopt means no completion arrived before PumpUntil gave up, which callers can tell
        // apart from any result code.
        if (!testsupport::PumpUntil([&] { return completed_.has_value(); })) return std::nullopt;
        return completed_;
    }

    // The cast assumes the radio belongs to the system stack; tests use its bus directly.
    CzorSystemRadio& SystemRadio() { return *dynamic_cast<CzorSystemRadio*>(radio_); }

    void NumericComparison(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::uint32_t number,
                           bool& confirm) {
        // The shown number goes into the record, so a test sees what was displayed as well as that
        // the question was asked.
        asked_.push_back("compare " + std::to_string(number));
        confirm = answers_.confirm;
    }
    void PinRequest(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::string& pin) {
        asked_.push_back("pin");
        pin = answers_.pin;
    }
    void PasskeyRequest(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::uint32_t& passkey) {
        asked_.push_back("passkey");
        passkey = answers_.passkey;
    }
    void PasskeyNotification(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::uint32_t passkey) {
        // Nothing is answered here: the passkey is only shown to the owner.
        asked_.push_back("show " + std::to_string(passkey));
    }
    void Confirm(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, bool& confirm) {
        asked_.push_back("confirm");
        confirm = answers_.confirm;
    }
    void AuthenticationCompleted(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address,
                                 std::int32_t result) {
        // The address is kept so a test can check that the completion belongs to the device it
        // paired.
        completedAddress_ = address;
        completed_ = result;
    }

    Answers answers_;
    std::vector<std::string> asked_;
    std::optional<std::int32_t> completed_;
    std::uint64_t completedAddress_ = 0;
};

TEST_F(SystemPairingTest, QuestionsReachTheOwnerAndItsAnswersTheDevice) {
    struct Case {
        const char* name;
        Pairing pairing;
        Answers answers;
        std::vector<std::string> asked;
        std::int32_t result;
    };
    // The simulated devices present 123456 for comparison and display, and accept the PIN 0000.
    // Another PIN ends as an authentication failure, while an empty PIN or an overlong one ends as
    // not authenticated.
    const std::vector<Case> cases = {
        {"comparison accepted", Pairing::kConfirmation, {true, "", 0}, {"compare 123456"}, ZOR_ERR_SUCCESS},
        {"comparison refused", Pairing::kConfirmation, {}, {"compare 123456"}, ZOR_ERR_NOT_AUTHENTICATED},
        {"PIN answered", Pairing::kPinCode, {false, "0000", 0}, {"pin"}, ZOR_ERR_SUCCESS},
        {"wrong PIN", Pairing::kPinCode, {false, "1234", 0}, {"pin"}, ZOR_ERR_AUTHENTICATION_FAILURE},
        {"no PIN refuses", Pairing::kPinCode, {}, {"pin"}, ZOR_ERR_NOT_AUTHENTICATED},
        {"PIN too long refuses",
         Pairing::kPinCode,
         {false, "00000000000000000", 0},
         {"pin"},
         ZOR_ERR_NOT_AUTHENTICATED},
        {"passkey typed", Pairing::kPasskey, {false, "", 123456}, {"passkey"}, ZOR_ERR_SUCCESS},
        {"authorization given", Pairing::kAuthorization, {true, "", 0}, {"confirm"}, ZOR_ERR_SUCCESS},
        {"authorization refused", Pairing::kAuthorization, {}, {"confirm"}, ZOR_ERR_NOT_AUTHENTICATED},
        {"passkey shown, nothing asked", Pairing::kDisplay, {}, {"show 123456"}, ZOR_ERR_SUCCESS},
        {"just works", Pairing::kJustWorks, {}, {}, ZOR_ERR_SUCCESS},
    };
    // One device per case, at consecutive addresses from here, so each pairing has its own device
    // and no bond carries over between cases.
    const std::uint64_t first = 0x00A050000100;
    for (std::size_t i = 0; i < cases.size(); ++i)
        AddPairer(first + i, cases[i].pairing);
    // Every device is discovered before any pairing, since RemotePair refuses an address the radio
    // does not know.
    ASSERT_EQ(radio_->Discover(5, true), ZOR_ERR_SUCCESS);
    // Waits until found_ holds every case's address.
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (std::ranges::count(found_, first + i) == 0) return false;
        }
        return true;
    }));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Answers are set before Pair starts, because the handlers read them only when a question
        // arrives.
        answers_ = c.answers;
        const std::optional<std::int32_t> result = Pair(first + i);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.result);
        EXPECT_EQ(completedAddress_, first + i);
        EXPECT_EQ(asked_, c.asked);
        // A bond remains only after a successful pairing.
        EXPECT_EQ(sim_->Bonded(first + i), c.result == ZOR_ERR_SUCCESS);
    }
}

TEST_F(SystemPairingTest, PairErrorsAreTranslated) {
    const std::uint64_t device = 0x00A050000100;
    AddPairer(device, Pairing::kJustWorks);
    DiscoverDevice(device);
    // The device's object path on the simulated stack; FailNext uses it to pick the call that
    // fails.
    const std::string path = bluezsim::DevicePath("/org/bluez/hci0", device);

    struct Case {
        bluezsim::Error error;
        std::int32_t result;
    };
    const Case cases[] = {
        {bluezsim::errors::AuthenticationFailed(), ZOR_ERR_AUTHENTICATION_FAILURE},
        {bluezsim::errors::AuthenticationCanceled(), ZOR_ERR_PAIRING_CANCELLED},
        {bluezsim::errors::AuthenticationRejected(), ZOR_ERR_NOT_AUTHENTICATED},
        {bluezsim::errors::AuthenticationTimeout(), ZOR_ERR_TIMEOUT},
        {bluezsim::errors::ConnectionAttemptFailed(), ZOR_ERR_CONNECTION_FAILED},
        {bluezsim::errors::InProgress(), ZOR_ERR_ATT_PROCEDURE_IN_PROGRESS},
        {bluezsim::errors::Failed("le-connection-abort-by-local"), ZOR_ERR_CONNECTION_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.name);
        // Only the next Pair call on this path fails, with the given error, and the driver must
        // turn that error into the listed code.
        sim_->FailNext("Pair", path, c.error);
        EXPECT_EQ(Pair(device), c.result);
    }
    // No failed attempt left a bond behind.
    EXPECT_FALSE(sim_->Bonded(device));

    // After all the failures, a plain pairing still succeeds.
    EXPECT_EQ(Pair(device), ZOR_ERR_SUCCESS);
    // Paired before: the stack's AlreadyExists.
    EXPECT_EQ(Pair(device), ZOR_ERR_ALREADY_PAIRED);
}

TEST_F(SystemPairingTest, WhatCannotStartIsRefusedAtOnce) {
    // A method value outside those the radio knows, and an address that was never discovered, are
    // both refused by RemotePair's own return value rather than through a completion event.
    EXPECT_EQ(radio_->RemotePair(kR37, 5), ZOR_ERR_PAIRING_METHOD_UNKNOWN);
    EXPECT_EQ(radio_->RemotePair(0x00A0500000EE, PairLowEnergy), ZOR_ERR_REMOTE_DEVICE_UNKNOWN);

    // Without pairing handled, no agent is registered and nothing can be paired.
    manager_.Close();
    // Closing the manager unregisters its agent, which shows as an empty default agent capability.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sim_->DefaultAgentCapability().empty(); }));
    ASSERT_EQ(manager_.Open({ApiSystemStack}, false), ZOR_ERR_SUCCESS);
    // radio_ is fetched again from the reopened manager before it is used.
    radio_ = manager_.Radio(0);
    DiscoverDevice(kR37);
    // With no agent, pairing is refused as not started, and no agent has been registered since.
    EXPECT_EQ(radio_->RemotePair(kR37, PairAutomatic), ZOR_ERR_AUTHENTICATION_NOT_STARTED);
    EXPECT_EQ(sim_->DefaultAgentCapability(), "");
}

// Nobody here started it: the stack asks its default agent.
TEST_F(SystemPairingTest, ADeviceAskingToPairReachesTheDefaultAgent) {
    const std::uint64_t device = 0x00A050000100;
    AddPairer(device, Pairing::kConfirmation);
    DiscoverDevice(device);
    // The stack can ask the default agent only once one is registered, so the request waits for
    // the KeyboardDisplay agent to appear.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sim_->DefaultAgentCapability() == "KeyboardDisplay"; }));
    answers_.confirm = true;
    // The simulated device starts the pairing itself, and the confirmation set above answers its
    // comparison.
    sim_->RequestPairing(device);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return sim_->Bonded(device); }));
    EXPECT_EQ(asked_, std::vector<std::string>{"compare 123456"});
}

class SystemPairingTimeoutTest : public SystemPairingTest {
protected:
    // Set in the constructor, so the shortened agent timeout is in place before SetUp runs.
    SystemPairingTimeoutTest() { options_.agent_timeout = std::chrono::milliseconds(500); }
};

TEST_F(SystemPairingTimeoutTest, AQuestionTheStackWithdrewIsNotAsked) {
    const std::uint64_t device = 0x00A050000100;
    AddPairer(device, Pairing::kConfirmation);
    DiscoverDevice(device);
    answers_.confirm = true;
    ASSERT_EQ(radio_->RemotePair(device, PairAutomatic), ZOR_ERR_SUCCESS);
    // The owner thread delivers nothing while the stack asks, waits in vain and cancels.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sim_->Pairing(device); }));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !sim_->Pairing(device); }));
    // A round trip behind the stack's Cancel: the driver has seen it.
    ASSERT_EQ(
        SystemRadio().Bus().Call("/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, testsupport::kDeadline),
        ZOR_ERR_SUCCESS);

    // Pumping now delivers the completion; the withdrawn question is never asked, so asked_ stays
    // empty.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return completed_.has_value(); }));
    // The stack's cancel ends the pairing as a timeout.
    EXPECT_EQ(*completed_, ZOR_ERR_TIMEOUT);
    EXPECT_TRUE(asked_.empty());
    EXPECT_FALSE(sim_->Bonded(device));
}

TEST_F(SystemPairingTest, TheAgentIsRegisteredAgainWhenTheServiceReturns) {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sim_->DefaultAgentCapability() == "KeyboardDisplay"; }));
    // The service's unique bus name changes when it restarts, which tells the new registration
    // apart from the old one.
    const std::string before = sim_->unique_name();
    sim_->Restart();
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return sim_->unique_name() != before && sim_->DefaultAgentCapability() == "KeyboardDisplay"; }));

    // The new service's questions are answered.
    const std::uint64_t device = 0x00A050000100;
    AddPairer(device, Pairing::kConfirmation);
    // The radio is used only once it is available again after the restart.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return radio_->IsAvailable(); }));
    DiscoverDevice(device);
    answers_.confirm = true;
    EXPECT_EQ(Pair(device), ZOR_ERR_SUCCESS);
    EXPECT_EQ(asked_, std::vector<std::string>{"compare 123456"});

    // Closing the manager unregisters the agent from the restarted service as well.
    manager_.Close();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sim_->DefaultAgentCapability().empty(); }));
}

TEST_F(SystemPairingTest, OnlyTheServiceIsAnswered) {
    std::string agentName;
    // Run executes the lambda against the driver's own bus, which gives the name its agent is
    // reachable under.
    ASSERT_TRUE(SystemRadio().Bus().Run([&](sd_bus* bus) {
        const char* name = nullptr;
        if (sd_bus_get_unique_name(bus, &name) >= 0) agentName = name;
    }));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sim_->DefaultAgentCapability() == "KeyboardDisplay"; }));

    sd_bus* stranger = nullptr;
    // A separate connection to the system bus, so the call comes from a sender other than the
    // stack's service.
    ASSERT_GE(sd_bus_open_system(&stranger), 0);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // A confirmation request sent straight to the agent's object, as the stack itself would send
    // it.
    const int r = sd_bus_call_method(stranger, agentName.c_str(), CzorSystemAgent::kPath, "org.bluez.Agent1",
                                     "RequestConfirmation", &error, nullptr, "ou",
                                     bluezsim::DevicePath("/org/bluez/hci0", kR37).c_str(), 123456u);
    EXPECT_LT(r, 0);
    // The agent refuses it with the stack's Rejected error.
    EXPECT_STREQ(error.name, "org.bluez.Error.Rejected");
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(stranger);

    // Delivers whatever is pending, and none of it may be a question for the owner.
    EXPECT_TRUE(testsupport::PumpPending());
    EXPECT_TRUE(asked_.empty());
}

}  // namespace
}  // namespace zorBluetooth
