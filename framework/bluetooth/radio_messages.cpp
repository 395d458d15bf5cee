/*
 * CzorBluetoothRadio::MessageHandler takes Bluetooth messages of the radio's own API kind and
 * routes each one by id. Status, discovery and device-found messages update the radio's state
 * under lock_, and pairing questions are put to the manager and answered. Each handler changes
 * state while holding lock_ and raises its Do* event only after releasing it. Each Do* method
 * forwards to the manager inside a RaiseScope. Discovery depends on order: device-found reports
 * that come before the started message wait in earlyFound_, and a completion that comes first is
 * posted again behind it.
 */
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/result_codes.h"

// What the driver reported, turned into events on the owner's thread.
namespace zorBluetooth {

using namespace zorCommon;

namespace {

// Ids the radio understands that no driver here posts; they carry only an address.
constexpr std::int32_t kProtectionLevelRequestId = 21;
constexpr std::int32_t kConfirmRequestId = 26;

// What an unanswered question sends back: a refusal.
constexpr std::int32_t kDefaultAuthenticationRequirements = 3;
// DoIoCapabilityRequest starts from these two values, and they are what the driver receives when
// the manager's handler leaves them unchanged.
constexpr std::int32_t kDefaultIoCapability = 1;

}  // namespace

void CzorBluetoothRadio::MessageHandler(CzorMessageReceiver* /*sender*/, CzorMessage* message) {
    // Messages of another category, or of another API kind, are ignored, so several radios can see
    // the same messages without acting on each other's.
    if (message->Category() != kBluetoothCategory) return;
    const auto* bluetooth = dynamic_cast<const CzorBluetoothMessage*>(message);
    if (bluetooth == nullptr || bluetooth->Api() != GetApiKind()) return;

    switch (message->Id()) {
    case CzorBluetoothStatusChangedMessage::kId:
        StatusChangedMessage();
        break;
    case CzorBluetoothDiscoveringStartedMessage::kId:
        DiscoveringStartedMessage();
        break;
    case CzorBluetoothDiscoveringCompletedMessage::kId:
        // The id alone decides the type here, so the static_cast assumes every message with this
        // id is a result message. The raw message is passed as well so that it can be posted
        // again.
        DiscoveringCompletedMessage(message, static_cast<const CzorBluetoothResultMessage*>(bluetooth)->Result());
        break;
    case CzorBluetoothDeviceFoundMessage::kId:
        DeviceFoundMessage(static_cast<const CzorBluetoothRemoteDeviceMessage*>(bluetooth)->Address());
        break;
    case CzorBluetoothIoCapRequestMessage::kId:
    case kProtectionLevelRequestId:
    case CzorBluetoothPinRequestMessage::kId:
    case CzorBluetoothNumericComparisonMessage::kId:
    case CzorBluetoothPasskeyRequestMessage::kId:
    case CzorBluetoothPasskeyNotificationMessage::kId:
    case kConfirmRequestId:
    case CzorBluetoothOobDataRequestMessage::kId:
        // Only the dynamic_cast decides here; a question that is not a remote-device message is
        // dropped without an answer.
        if (const auto* remote = dynamic_cast<const CzorBluetoothRemoteDeviceMessage*>(bluetooth))
            PairingQuestion(*remote);
        break;
    case CzorBluetoothAuthenticationCompletedMessage::kId: {
        // As with the completed-discovery case, the id alone is trusted to mean a remote result
        // message.
        const auto* completed = static_cast<const CzorBluetoothRemoteResultMessage*>(bluetooth);
        AuthenticationCompletedMessage(completed->Address(), completed->Result());
        break;
    }
    default:
        break;
    }
}

void CzorBluetoothRadio::StatusChangedMessage() {
    bool changed = false;
    bool removed = false;
    {
        zorSync::CzorLock guard(lock_);
        // A closed radio ignores status changes and keeps its last available_ and status2_.
        if (!opened_) return;
        const bool available = IsAvailableDriver();
        if (available != available_) {
            available_ = available;
            changed = true;
            // Set only on a change from available to unavailable. For example, true to false sets
            // both flags, while false to true sets only changed.
            removed = !available;
        }
        const bool status2 = GetStatus2();
        if (status2 != status2_) {
            status2_ = status2;
            changed = true;
        }
    }
    // Connections hear of the removal before the status event is raised; both happen outside
    // lock_.
    if (removed) TellConnections(ZOR_ERR_RADIO_REMOVED);
    if (changed) DoStatusChanged();
}

void CzorBluetoothRadio::DiscoveringStartedMessage() {
    std::vector<std::uint64_t> early;
    {
        zorSync::CzorLock guard(lock_);
        // If the discovery has already been stopped or has failed, discovering_ is false and no
        // started event is raised.
        if (!discovering_) return;
        discoveryStarted_ = true;
        foundDevices_.clear();
        // Early reports are taken out under the lock and replayed after the started event, so
        // listeners see started before any device.
        early.swap(earlyFound_);
    }
    DoDiscoveringStarted();
    for (const std::uint64_t address : early) {
        bool found = false;
        {
            zorSync::CzorLock guard(lock_);
            // Each address checks discovering_ again, because the lock is released between events;
            // once discovery stops, the remaining addresses are dropped.
            if (!discovering_) return;
            // The set drops duplicates, so an address reported twice early raises DoDeviceFound
            // once.
            found = foundDevices_.insert(address).second;
        }
        if (found) DoDeviceFound(address);
    }
}

void CzorBluetoothRadio::DiscoveringCompletedMessage(CzorMessage* message, std::int32_t result) {
    bool completed = false;
    bool early = false;
    {
        zorSync::CzorLock guard(lock_);
        // Three cases: discovery started and now ends; discovery was requested but its started
        // message is still pending; or no discovery is running, in which case only the found set
        // is cleared.
        if (discovering_ && discoveryStarted_) {
            discovering_ = discoveryStarted_ = leDiscovery_ = false;
            foundDevices_.clear();
            completed = true;
        } else if (discovering_) {
            early = true;
        } else {
            foundDevices_.clear();
        }
    }
    // A driver may finish before the started message is handled; dropping its completion would
    // leave the radio discovering for good, so it queues up behind the started message.
    if (early) receiver_.Post(message);
    // Raised outside lock_, with the result the driver reported.
    if (completed) DoDiscoveringCompleted(result);
}

void CzorBluetoothRadio::DeviceFoundMessage(std::uint64_t address) {
    bool found = false;
    {
        zorSync::CzorLock guard(lock_);
        if (!discovering_) return;
        // A stack that reports at once posts before the started message; its reports wait for
        // it here rather than at the back of the queue, where a completion could overtake them.
        if (!discoveryStarted_) {
            // These addresses wait here, not yet deduplicated, until DiscoveringStartedMessage
            // replays them.
            earlyFound_.push_back(address);
            return;
        }
        // insert(...).second is false for an address already reported in this discovery, which
        // suppresses a repeat event.
        found = foundDevices_.insert(address).second;
    }
    if (found) DoDeviceFound(address);
}

void CzorBluetoothRadio::PairingQuestion(const CzorBluetoothRemoteDeviceMessage& question) {
    {
        zorSync::CzorLock guard(lock_);
        // An unavailable radio leaves the question unanswered and raises no event.
        if (!available_) return;
    }
    const std::uint64_t address = question.Address();
    // The answer goes to the driver only while the radio is still open.
    const auto reply = [this](auto&& answer) {
        zorSync::CzorLock guard(lock_);
        if (opened_) answer();
    };

    switch (question.Id()) {
    case CzorBluetoothIoCapRequestMessage::kId: {
        // The manager's handler may overwrite these through the references; whatever it leaves is
        // what the driver is sent.
        std::int32_t requirements = kDefaultAuthenticationRequirements;
        std::int32_t capability = kDefaultIoCapability;
        bool oobPresent = false;
        DoIoCapabilityRequest(address, requirements, capability, oobPresent);
        reply([&] { IoCapabilityReply(address, requirements, capability, oobPresent); });
        break;
    }
    case kProtectionLevelRequestId: {
        // Starts at GattProtNone and is replied to unchanged unless the handler sets a level.
        zorGattProtectionLevel level = GattProtNone;
        DoProtectionLevelRequest(address, level);
        reply([&] { ProtectionLevelReply(address, level); });
        break;
    }
    case CzorBluetoothPinRequestMessage::kId: {
        // The PIN stays empty unless the handler fills it, and an empty PIN is still sent as the
        // reply.
        std::string pin;
        DoPinRequest(address, pin);
        reply([&] { PinReply(address, pin); });
        break;
    }
    case CzorBluetoothNumericComparisonMessage::kId: {
        const std::uint32_t number = static_cast<const CzorBluetoothNumericComparisonMessage&>(question).Number();
        // Starts as false, so the comparison is refused unless the handler confirms it.
        bool confirm = false;
        DoNumericComparison(address, number, confirm);
        reply([&] { NumericComparisonReply(address, number, confirm); });
        break;
    }
    case CzorBluetoothPasskeyRequestMessage::kId: {
        std::uint32_t passkey = 0;
        DoPasskeyRequest(address, passkey);
        reply([&] { PasskeyReply(address, passkey); });
        break;
    }
    // A notification only tells the manager the passkey; nothing is sent back to the driver.
    case CzorBluetoothPasskeyNotificationMessage::kId:
        DoPasskeyNotification(address, static_cast<const CzorBluetoothPasskeyNotificationMessage&>(question).Passkey());
        break;
    case kConfirmRequestId: {
        bool confirm = false;
        DoConfirm(address, confirm);
        reply([&] { ConfirmReply(address, confirm); });
        break;
    }
    case CzorBluetoothOobDataRequestMessage::kId: {
        // Sent as default-constructed unless the handler fills it in.
        zorBluetoothOobData data;
        DoOobDataRequest(address, data);
        reply([&] { OobDataReply(address, data); });
        break;
    }
    default:
        break;
    }
}

void CzorBluetoothRadio::AuthenticationCompletedMessage(std::uint64_t address, std::int32_t result) {
    {
        zorSync::CzorLock guard(lock_);
        // Clears only the pairing that RemotePair started for this very address; a completion for
        // another address leaves pairing_ set.
        if (pairing_ && pairingAddress_ == address) pairing_ = false;
    }
    // The event is raised for every completion of this kind, including ones this radio did not
    // start.
    DoAuthenticationCompleted(address, result);
}

// Each Do* method holds a RaiseScope on the manager for the whole call to the manager's handler of
// the same name.
void CzorBluetoothRadio::DoAuthenticationCompleted(std::uint64_t address, std::int32_t error) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoAuthenticationCompleted(this, address, error);
}

void CzorBluetoothRadio::DoConfirm(std::uint64_t address, bool& confirm) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoConfirm(this, address, confirm);
}

void CzorBluetoothRadio::DoDeviceFound(std::uint64_t address) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoDeviceFound(this, address);
}

void CzorBluetoothRadio::DoDiscoveringCompleted(std::int32_t error) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoDiscoveringCompleted(this, error);
}

void CzorBluetoothRadio::DoDiscoveringStarted() {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoDiscoveringStarted(this);
}

void CzorBluetoothRadio::DoIoCapabilityRequest(std::uint64_t address, std::int32_t& authenticationRequirements,
                                               std::int32_t& ioCapability, bool& oobPresent) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoIoCapabilityRequest(this, address, authenticationRequirements, ioCapability, oobPresent);
}

void CzorBluetoothRadio::DoNumericComparison(std::uint64_t address, std::uint32_t number, bool& confirm) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoNumericComparison(this, address, number, confirm);
}

void CzorBluetoothRadio::DoOobDataRequest(std::uint64_t address, zorBluetoothOobData& data) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoOobDataRequest(this, address, data);
}

void CzorBluetoothRadio::DoPasskeyNotification(std::uint64_t address, std::uint32_t passkey) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoPasskeyNotification(this, address, passkey);
}

void CzorBluetoothRadio::DoPasskeyRequest(std::uint64_t address, std::uint32_t& passkey) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoPasskeyRequest(this, address, passkey);
}

void CzorBluetoothRadio::DoPinRequest(std::uint64_t address, std::string& pin) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoPinRequest(this, address, pin);
}

void CzorBluetoothRadio::DoProtectionLevelRequest(std::uint64_t address, zorGattProtectionLevel& level) {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoProtectionLevelRequest(this, address, level);
}

void CzorBluetoothRadio::DoStatusChanged() {
    const CzorBluetoothManager::RaiseScope raising(*manager_);
    manager_->DoStatusChanged(this);
}

}  // namespace zorBluetooth
