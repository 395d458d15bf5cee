#include "drivers/system/bluez_paths.h"
#include "drivers/system/system_pairing_messages.h"
#include "drivers/system/system_radio.h"
#include "drivers/system/system_result_codes.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/manager.h"
#include "framework/common/result_codes.h"
#include "platform/thread_check.h"

// Pairing on the system stack: the agent that answers the stack's questions, and pairing asked
// for by the owner.
namespace zorBluetooth {
namespace {

// What the stack accepts as a PIN.
constexpr std::size_t kLongestPin = 16;

}  // namespace

std::int32_t CzorSystemRadio::StartAuthentication() {
    if (!Manager()->HandlePairing()) return ZOR_ERR_SUCCESS;
    auto agent = std::make_unique<CzorSystemAgent>(*bus_, ApiSystemStack, [this](zorCommon::CzorMessage* message) {
        return Receiver().Post(message) == ZOR_ERR_SUCCESS;
    });
    bool exported = false;
    bus_->Run([&](sd_bus*) {
        exported = agent->Export();
        if (!exported) return;
        agent_ = std::move(agent);
        // Without the service on the bus this fails; the service's arrival registers it again.
        agent_->Register();
    });
    return exported ? ZOR_ERR_SUCCESS : ZOR_ERR_AUTHENTICATION_REGISTER_FAILED;
}

void CzorSystemRadio::StopAuthentication() {
    if (agent_) bus_->Run([this](sd_bus*) { agent_->Stop(); });
}

void CzorSystemRadio::MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) {
    const auto* question = message->Category() == zorCommon::kBluetoothCategory
                               ? dynamic_cast<const CzorBluetoothRemoteDeviceMessage*>(message)
                               : nullptr;
    if (agent_ && question != nullptr && CzorSystemAgent::Awaits(question->Id())) {
        const std::uint32_t number = question->Id() == CzorBluetoothNumericComparisonMessage::kId
                                         ? static_cast<const CzorBluetoothNumericComparisonMessage*>(question)->Number()
                                         : 0;
        // The stack withdrew it before it got here: nobody would hear the answer.
        if (!agent_->Waiting(question->Address(), question->Id(), number)) return;
        if (question->Id() == CzorBluetoothMsBleConfirmOnlyMessage::kId) {
            ConfirmOnly(question->Address());
            return;
        }
    }
    CzorBluetoothRadio::MessageHandler(sender, message);
}

void CzorSystemRadio::ConfirmOnly(std::uint64_t address) {
    if (!IsAvailable()) return;
    bool confirm = false;
    DoConfirm(address, confirm);
    agent_->Answer(address, CzorBluetoothMsBleConfirmOnlyMessage::kId, 0, {confirm, {}, 0});
}

std::int32_t CzorSystemRadio::NumericComparisonReply(std::uint64_t address, std::uint32_t number, bool confirm) {
    if (!agent_) return ZOR_ERR_AUTHENTICATION_NOT_STARTED;
    return agent_->Answer(address, CzorBluetoothNumericComparisonMessage::kId, number, {confirm, {}, 0});
}

std::int32_t CzorSystemRadio::PasskeyReply(std::uint64_t address, std::uint32_t passkey) {
    if (!agent_) return ZOR_ERR_AUTHENTICATION_NOT_STARTED;
    // A passkey the stack cannot take refuses the question instead of leaving it to time out.
    const bool valid = passkey <= CzorSystemAgent::kLargestPasskey;
    const std::int32_t result =
        agent_->Answer(address, CzorBluetoothPasskeyRequestMessage::kId, 0, {valid, {}, passkey});
    return result == ZOR_ERR_SUCCESS && !valid ? ZOR_ERR_INVALID_ARGUMENT : result;
}

std::int32_t CzorSystemRadio::PinReply(std::uint64_t address, const std::string& pin) {
    if (!agent_) return ZOR_ERR_AUTHENTICATION_NOT_STARTED;
    // An empty PIN refuses; one longer than the stack takes refuses too, and says why.
    const bool valid = !pin.empty() && pin.size() <= kLongestPin;
    const std::int32_t result = agent_->Answer(address, CzorBluetoothPinRequestMessage::kId, 0, {valid, pin, 0});
    return result == ZOR_ERR_SUCCESS && pin.size() > kLongestPin ? ZOR_ERR_INVALID_ARGUMENT : result;
}

std::int32_t CzorSystemRadio::RemotePairDriver(std::uint64_t address, std::int32_t method) {
    if (!agent_) return ZOR_ERR_AUTHENTICATION_NOT_STARTED;
    // The stack picks the transport itself, so the three methods pair alike.
    if (method != PairAutomatic && method != PairClassic && method != PairLowEnergy)
        return ZOR_ERR_PAIRING_METHOD_UNKNOWN;
    const std::string adapter = AdapterPath();
    if (adapter.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    if (!Device(address)) return ZOR_ERR_REMOTE_DEVICE_UNKNOWN;
    const std::string path = DevicePath(adapter, address);
    // Never waited for here: the agent's questions come in on the same connection while the
    // pairing runs, and the owner thread must be free to answer them.
    bus_->Post([this, address, path](sd_bus*) {
        bus_->CallAsync(
            path, kDeviceInterface, "Pair", nullptr,
            [this, address, path](std::int32_t result, sd_bus_message*) { PairFinished(address, path, result); },
            kPairTimeout);
    });
    return ZOR_ERR_SUCCESS;
}

void CzorSystemRadio::PairFinished(std::uint64_t address, const std::string& path, std::int32_t result) {
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    // AlreadyExists: the device was paired before.
    if (result == ZOR_ERR_ALREADY_CONNECTED) result = ZOR_ERR_ALREADY_PAIRED;
    if (result != ZOR_ERR_SUCCESS) {
        Post(new CzorBluetoothAuthenticationCompletedMessage(ApiSystemStack, address, result));
        return;
    }
    // The stack may answer before it announces Paired; asking the property settles it.
    bus_->CallAsync(
        path, kPropertiesInterface, "Get",
        [](sd_bus_message* call) { return sd_bus_message_append(call, "ss", kDeviceInterface, "Paired"); },
        [this, address](std::int32_t code, sd_bus_message* reply) {
            int paired = 0;
            if (code == ZOR_ERR_SUCCESS && sd_bus_message_read(reply, "v", "b", &paired) < 0) paired = 0;
            Post(new CzorBluetoothAuthenticationCompletedMessage(
                ApiSystemStack, address, paired != 0 ? ZOR_ERR_SUCCESS : ZOR_ERR_NOT_PAIRED_AFTER_PAIRING));
        },
        kCallTimeout);
}

}  // namespace zorBluetooth
