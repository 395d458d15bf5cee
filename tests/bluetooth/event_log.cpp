/*
 * Records the manager's events for tests. The constructor hooks each manager event to a member
 * that appends one line of text, and the destructor unhooks them all from the same manager. Each
 * line names the radio by its API name, gives addresses through FormatAddress, and then any
 * numbers. Handlers for pairing questions write the test's answer into the out parameter only when
 * that answer is set; otherwise the manager's value stays as it was. Add counts lines that arrive
 * on a thread other than the one that built the log.
 */
#include "tests/bluetooth/event_log.h"

#include "framework/bluetooth/address_format.h"

namespace fake {

using namespace zorBluetooth;

// Keeps the manager by reference so the destructor can unhook from it; the manager must still
// exist when the log is destroyed.
EventLog::EventLog(CzorBluetoothManager& manager) : manager_(manager) {
    manager.OnOpened.Hook(this, &EventLog::Opened);
    manager.OnClosing.Hook(this, &EventLog::Closing);
    manager.OnClosed.Hook(this, &EventLog::Closed);
    manager.OnAuthenticationCompleted.Hook(this, &EventLog::AuthenticationCompleted);
    manager.OnConfirm.Hook(this, &EventLog::Confirm);
    manager.OnDeviceFound.Hook(this, &EventLog::DeviceFound);
    manager.OnDiscoveringCompleted.Hook(this, &EventLog::DiscoveringCompleted);
    manager.OnDiscoveringStarted.Hook(this, &EventLog::DiscoveringStarted);
    manager.OnIoCapabilityRequest.Hook(this, &EventLog::IoCapabilityRequest);
    manager.OnNumericComparison.Hook(this, &EventLog::NumericComparison);
    manager.OnOobDataRequest.Hook(this, &EventLog::OobDataRequest);
    manager.OnPasskeyNotification.Hook(this, &EventLog::PasskeyNotification);
    manager.OnPasskeyRequest.Hook(this, &EventLog::PasskeyRequest);
    manager.OnPinRequest.Hook(this, &EventLog::PinRequest);
    manager.OnProtectionLevelRequest.Hook(this, &EventLog::ProtectionLevelRequest);
    manager.OnStatusChanged.Hook(this, &EventLog::StatusChanged);
}

// Unhooks this log from each event the constructor hooked, so the manager no longer calls it once
// it is gone.
EventLog::~EventLog() {
    manager_.OnOpened.UnhookAll(this);
    manager_.OnClosing.UnhookAll(this);
    manager_.OnClosed.UnhookAll(this);
    manager_.OnAuthenticationCompleted.UnhookAll(this);
    manager_.OnConfirm.UnhookAll(this);
    manager_.OnDeviceFound.UnhookAll(this);
    manager_.OnDiscoveringCompleted.UnhookAll(this);
    manager_.OnDiscoveringStarted.UnhookAll(this);
    manager_.OnIoCapabilityRequest.UnhookAll(this);
    manager_.OnNumericComparison.UnhookAll(this);
    manager_.OnOobDataRequest.UnhookAll(this);
    manager_.OnPasskeyNotification.UnhookAll(this);
    manager_.OnPasskeyRequest.UnhookAll(this);
    manager_.OnPinRequest.UnhookAll(this);
    manager_.OnProtectionLevelRequest.UnhookAll(this);
    manager_.OnStatusChanged.UnhookAll(this);
}

// A plain prefix match on the whole line, so "Discovering" matches both DiscoveringStarted and
// DiscoveringCompleted; an empty prefix returns every event in order.
std::vector<std::string> EventLog::EventsOf(std::string_view prefix) const {
    std::vector<std::string> matching;
    for (const std::string& event : events_) {
        if (event.starts_with(prefix)) matching.push_back(event);
    }
    return matching;
}

// An event from a foreign thread is still recorded; only the counter shows it, so tests check that
// the counter stays 0.
void EventLog::Add(std::string event) {
    if (std::this_thread::get_id() != thread_) ++foreignThreadEvents;
    events_.push_back(std::move(event));
}

// Dereferences radio without a check, so every radio-bearing event must pass a real radio.
std::string EventLog::NameOf(CzorBluetoothRadio* radio) {
    std::string name;
    radio->GetApiName(name);
    return name;
}

void EventLog::Opened(CzorBluetoothManager*) {
    Add("Opened");
}
void EventLog::Closing(CzorBluetoothManager*) {
    Add("Closing");
}
void EventLog::Closed(CzorBluetoothManager*) {
    Add("Closed");
}

// The line ends with the error code as a signed decimal.
void EventLog::AuthenticationCompleted(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                                       std::int32_t error) {
    Add("AuthenticationCompleted " + NameOf(radio) + " " + FormatAddress(address) + " " + std::to_string(error));
}

// Answers only when a test set confirm; otherwise the manager's value in answer is kept.
void EventLog::Confirm(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address, bool& answer) {
    Add("Confirm " + NameOf(radio) + " " + FormatAddress(address));
    if (confirm) answer = *confirm;
}

void EventLog::DeviceFound(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address) {
    Add("DeviceFound " + NameOf(radio) + " " + FormatAddress(address));
}

void EventLog::DiscoveringCompleted(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::int32_t error) {
    Add("DiscoveringCompleted " + NameOf(radio) + " " + std::to_string(error));
}

void EventLog::DiscoveringStarted(CzorBluetoothManager*, CzorBluetoothRadio* radio) {
    Add("DiscoveringStarted " + NameOf(radio));
}

// The requirements, capability and OOB flag are never written, so whatever the manager passed in
// stands.
void EventLog::IoCapabilityRequest(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                                   std::int32_t& /*requirements*/, std::int32_t& /*capability*/, bool& /*oobPresent*/) {
    Add("IoCapabilityRequest " + NameOf(radio) + " " + FormatAddress(address));
}

// Records the number to compare and answers with the same confirm setting that Confirm uses.
void EventLog::NumericComparison(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                                 std::uint32_t number, bool& answer) {
    Add("NumericComparison " + NameOf(radio) + " " + FormatAddress(address) + " " + std::to_string(number));
    if (confirm) answer = *confirm;
}

// The OOB data is logged only by address and left as the manager passed it.
void EventLog::OobDataRequest(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                              zorBluetoothOobData& /*data*/) {
    Add("OobDataRequest " + NameOf(radio) + " " + FormatAddress(address));
}

void EventLog::PasskeyNotification(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                                   std::uint32_t value) {
    Add("PasskeyNotification " + NameOf(radio) + " " + FormatAddress(address) + " " + std::to_string(value));
}

// Writes passkey into answer only when a test set one.
void EventLog::PasskeyRequest(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                              std::uint32_t& answer) {
    Add("PasskeyRequest " + NameOf(radio) + " " + FormatAddress(address));
    if (passkey) answer = *passkey;
}

// Writes pin into answer only when a test set one.
void EventLog::PinRequest(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                          std::string& answer) {
    Add("PinRequest " + NameOf(radio) + " " + FormatAddress(address));
    if (pin) answer = *pin;
}

// The protection level is left unchanged.
void EventLog::ProtectionLevelRequest(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                                      zorGattProtectionLevel& /*level*/) {
    Add("ProtectionLevelRequest " + NameOf(radio) + " " + FormatAddress(address));
}

// Records only the radio's name; the new status is not read.
void EventLog::StatusChanged(CzorBluetoothManager*, CzorBluetoothRadio* radio) {
    Add("StatusChanged " + NameOf(radio));
}

}  // namespace fake
