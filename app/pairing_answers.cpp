/*
 * The constructor hooks five handlers onto the manager's pairing events and the destructor unhooks
 * them, so answers are given only while the object lives, and it must not outlive the manager it
 * references. Each handler answers through its reference parameter, confirming or filling in the
 * fixed kPasskey or kPin; the two that see a number trace it with the peer's address.
 */
#include "app/pairing_answers.h"

namespace vondrel {

PairingAnswers::PairingAnswers(Manager& manager, TraceSink trace) : manager_(manager), trace_(std::move(trace)) {
    manager_.OnNumericComparison.Hook(this, &PairingAnswers::OnNumericComparison);
    manager_.OnPasskeyNotification.Hook(this, &PairingAnswers::OnPasskeyNotification);
    manager_.OnPasskeyRequest.Hook(this, &PairingAnswers::OnPasskeyRequest);
    manager_.OnPinRequest.Hook(this, &PairingAnswers::OnPinRequest);
    manager_.OnConfirm.Hook(this, &PairingAnswers::OnConfirm);
}

PairingAnswers::~PairingAnswers() {
    manager_.OnNumericComparison.Unhook(this, &PairingAnswers::OnNumericComparison);
    manager_.OnPasskeyNotification.Unhook(this, &PairingAnswers::OnPasskeyNotification);
    manager_.OnPasskeyRequest.Unhook(this, &PairingAnswers::OnPasskeyRequest);
    manager_.OnPinRequest.Unhook(this, &PairingAnswers::OnPinRequest);
    manager_.OnConfirm.Unhook(this, &PairingAnswers::OnConfirm);
}

void PairingAnswers::OnNumericComparison(Manager*, Radio*, std::uint64_t address, std::uint32_t number, bool& confirm) {
    // Accepts whatever number is shown, after tracing it.
    trace_(TraceJoin(address, " Numeric comparision Number", number));
    confirm = true;
}

void PairingAnswers::OnPasskeyNotification(Manager*, Radio*, std::uint64_t address, std::uint32_t passkey) {
    trace_(TraceJoin(address, " Passkey notification Passkey", passkey));
}

void PairingAnswers::OnPasskeyRequest(Manager*, Radio*, std::uint64_t, std::uint32_t& passkey) {
    // The same kPasskey for every peer; the address is not consulted.
    passkey = kPasskey;
}

void PairingAnswers::OnPinRequest(Manager*, Radio*, std::uint64_t, std::string& pin) {
    pin = kPin;
}

void PairingAnswers::OnConfirm(Manager*, Radio*, std::uint64_t, bool& confirm) {
    confirm = true;
}

}  // namespace vondrel
