/*
 * Implements the pairing agent object that the Bluetooth service calls over sd-bus, turning its
 * questions into framework messages and sending the answers back. Export puts the object on the
 * bus; Register then registers it and asks for it to be the default. The reply to registration
 * names the service, and only calls from that name are handled. A question that needs an answer
 * keeps a reference to its call in requests_ under lock_, keyed by address, question and number.
 * Answer, from any thread, checks for a match and posts Reply to the bus thread, which takes the
 * call out and replies. BusLost, BusBack and Stop drop, cancel, release or renew what the agent
 * holds.
 */
#include "drivers/system/system_agent.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "drivers/system/bluez_paths.h"
#include "drivers/system/system_pairing_messages.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/result_codes.h"
#include "platform/thread_check.h"

namespace zorBluetooth {
namespace {

constexpr const char* kAgentInterface = "org.bluez.Agent1";
constexpr const char* kAgentManagerInterface = "org.bluez.AgentManager1";
constexpr const char* kAgentManagerPath = "/org/bluez";
constexpr const char* kRejected = "org.bluez.Error.Rejected";
constexpr const char* kCanceled = "org.bluez.Error.Canceled";
constexpr std::chrono::milliseconds kRegisterTimeout{5000};

// Appends the agent's object path, the only argument RequestDefaultAgent and UnregisterAgent take.
int AppendPath(sd_bus_message* call) {
    return sd_bus_message_append(call, "o", CzorSystemAgent::kPath);
}

}  // namespace

CzorSystemAgent::CzorSystemAgent(CzorSystemBus& bus, std::int32_t api, Deliver deliver)
    : bus_(bus), api_(api), deliver_(std::move(deliver)) {}

// These are the question kinds that keep a call open until Answer; passkey notifications are not
// among them.
bool CzorSystemAgent::Awaits(std::int32_t question) noexcept {
    return question == CzorBluetoothPinRequestMessage::kId || question == CzorBluetoothPasskeyRequestMessage::kId ||
           question == CzorBluetoothNumericComparisonMessage::kId ||
           question == CzorBluetoothMsBleConfirmOnlyMessage::kId;
}

bool CzorSystemAgent::Export() {
    VONDREL_THREAD_CONTRACT(bus_.OnBusThread(), "bus thread only");
    // The service runs with fewer privileges than sd-bus asks of callers by default; who may ask
    // is checked against the service's name instead.
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Release", "", "", &CzorSystemAgent::OnCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RequestPinCode", "o", "s", &CzorSystemAgent::OnCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("DisplayPinCode", "os", "", &CzorSystemAgent::OnCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RequestPasskey", "o", "u", &CzorSystemAgent::OnCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("DisplayPasskey", "ouq", "", &CzorSystemAgent::OnCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RequestConfirmation", "ou", "", &CzorSystemAgent::OnCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RequestAuthorization", "o", "", &CzorSystemAgent::OnCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("AuthorizeService", "os", "", &CzorSystemAgent::OnCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Cancel", "", "", &CzorSystemAgent::OnCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    // `this` becomes the userdata OnCall receives, and object_ holds the slot, so releasing the
    // slot removes the object.
    return sd_bus_add_object_vtable(bus_.Bus(), &object_, kPath, kAgentInterface, kVtable, this) >= 0;
}

void CzorSystemAgent::Register() {
    VONDREL_THREAD_CONTRACT(bus_.OnBusThread(), "bus thread only");
    // Stopped while the radio closes: the service must not be sent to an object no longer there.
    if (object_ == nullptr) return;
    bus_.CallAsync(
        kAgentManagerPath, kAgentManagerInterface, "RegisterAgent",
        [](sd_bus_message* call) { return sd_bus_message_append(call, "os", kPath, kCapability); },
        [this](std::int32_t result, sd_bus_message* reply) {
            // The reply's sender is the service's unique bus name. Until that reply arrives,
            // service_ is empty and Handle rejects every call.
            const char* sender = result == ZOR_ERR_SUCCESS ? sd_bus_message_get_sender(reply) : nullptr;
            if (sender != nullptr) service_ = sender;
        },
        kRegisterTimeout);
    // Sent at once: the service takes its calls in order, so it knows the agent by then.
    bus_.CallAsync(
        kAgentManagerPath, kAgentManagerInterface, "RequestDefaultAgent", AppendPath,
        [](std::int32_t, sd_bus_message*) {}, kRegisterTimeout);
}

void CzorSystemAgent::ServiceGone() {
    VONDREL_THREAD_CONTRACT(bus_.OnBusThread(), "bus thread only");
    // Pending calls are dropped without a reply, since the service that asked is gone.
    for (const Request& request : TakeAll())
        sd_bus_message_unref(request.Call);
    service_.clear();
}

void CzorSystemAgent::BusLost() {
    VONDREL_THREAD_CONTRACT(bus_.OnBusThread(), "bus thread only");
    // Remembers whether the object was exported so that BusBack exports it again; BusBack does not
    // register it again.
    exportAgain_ = object_ != nullptr;
    ServiceGone();
    object_ = sd_bus_slot_unref(object_);
}

void CzorSystemAgent::BusBack() {
    VONDREL_THREAD_CONTRACT(bus_.OnBusThread(), "bus thread only");
    if (std::exchange(exportAgain_, false)) Export();
}

void CzorSystemAgent::Stop() {
    VONDREL_THREAD_CONTRACT(bus_.OnBusThread(), "bus thread only");
    // Cleared so that a later BusBack does not bring the object back.
    exportAgain_ = false;
    for (const Request& request : TakeAll()) {
        // Unlike ServiceGone, this tells the service, which is still there, that each question was
        // cancelled.
        sd_bus_reply_method_errorf(request.Call, kCanceled, "The agent stopped");
        sd_bus_message_unref(request.Call);
    }
    if (!service_.empty()) {
        // Sent only if a registration reply named the service; the reply to this call is ignored.
        bus_.CallAsync(
            kAgentManagerPath, kAgentManagerInterface, "UnregisterAgent", AppendPath,
            [](std::int32_t, sd_bus_message*) {}, kRegisterTimeout);
        service_.clear();
    }
    // sd_bus_slot_unref returns null, so object_ becomes null and a later Register does nothing.
    object_ = sd_bus_slot_unref(object_);
}

int CzorSystemAgent::OnCall(sd_bus_message* call, void* self, sd_bus_error*) {
    // sd-bus calls this for every method in the table, with the userdata given at Export.
    return static_cast<CzorSystemAgent*>(self)->Handle(call);
}

int CzorSystemAgent::Handle(sd_bus_message* call) {
    const char* sender = sd_bus_message_get_sender(call);
    // The object is open to everyone on the bus; only the service's questions count.
    if (service_.empty() || sender == nullptr || service_ != sender)
        return sd_bus_reply_method_errorf(call, kRejected, "Not the Bluetooth service");

    const std::string_view member = sd_bus_message_get_member(call);
    // None of the dropped calls gets a reply; the Cancel or Release call itself gets an empty one.
    if (member == "Cancel" || member == "Release") {
        // Cancel withdraws the question in flight; Release ends the registration and all of them.
        for (const Request& request : TakeAll())
            sd_bus_message_unref(request.Call);
        if (member == "Release") service_.clear();
        return sd_bus_reply_method_return(call, nullptr);
    }

    const char* path = nullptr;
    // A negative return makes sd-bus answer the call with that error.
    if (const int r = sd_bus_message_read(call, "o", &path); r < 0) return r;
    // A path that AddressFromPath cannot turn into an address is rejected.
    const std::optional<std::uint64_t> found = AddressFromPath(path);
    if (!found) return sd_bus_reply_method_errorf(call, kRejected, "Unknown device");
    const std::uint64_t address = *found;

    if (member == "RequestPinCode")
        return Ask(call, address, CzorBluetoothPinRequestMessage::kId, 0,
                   new CzorBluetoothPinRequestMessage(api_, address));
    if (member == "RequestPasskey")
        return Ask(call, address, CzorBluetoothPasskeyRequestMessage::kId, 0,
                   new CzorBluetoothPasskeyRequestMessage(api_, address));
    // Both kinds become the same confirm-only question with number 0, so for one address Take
    // answers the earlier of two such calls first.
    if (member == "RequestAuthorization" || member == "AuthorizeService")
        return Ask(call, address, CzorBluetoothMsBleConfirmOnlyMessage::kId, 0,
                   new CzorBluetoothMsBleConfirmOnlyMessage(api_, address));
    if (member == "RequestConfirmation") {
        std::uint32_t number = 0;
        if (const int r = sd_bus_message_read(call, "u", &number); r < 0) return r;
        // The number shown is part of the key, so an answer must quote the same number to match.
        return Ask(call, address, CzorBluetoothNumericComparisonMessage::kId, number,
                   new CzorBluetoothNumericComparisonMessage(api_, address, number));
    }
    if (member == "DisplayPasskey") {
        std::uint32_t passkey = 0;
        std::uint16_t entered = 0;
        if (const int r = sd_bus_message_read(call, "uq", &passkey, &entered); r < 0) return r;
        // Shown once; the calls that follow only count the digits typed on the device.
        if (entered == 0) Notify(new CzorBluetoothPasskeyNotificationMessage(api_, address, passkey));
        return sd_bus_reply_method_return(call, nullptr);
    }
    if (member == "DisplayPinCode") {
        const char* pin = nullptr;
        if (const int r = sd_bus_message_read(call, "s", &pin); r < 0) return r;
        const std::string_view text(pin);
        std::uint32_t number = 0;
        // Only plain decimal digits are shown: from_chars takes no sign or spaces, and trailing
        // text, empty text or a value over kLargestPasskey is rejected. "012345" gives 12345.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || number > kLargestPasskey)
            return sd_bus_reply_method_errorf(call, kRejected, "Only a number can be shown");
        Notify(new CzorBluetoothPasskeyNotificationMessage(api_, address, number));
        return sd_bus_reply_method_return(call, nullptr);
    }
    return sd_bus_reply_method_errorf(call, kRejected, "Unknown request");
}

int CzorSystemAgent::Ask(sd_bus_message* call, std::uint64_t address, std::int32_t question, std::uint32_t number,
                         zorCommon::CzorMessage* message) {
    {
        std::lock_guard hold(lock_);
        // Stored before delivering, so an Answer that comes back at once already finds it. The
        // added reference keeps the call alive after this handler returns.
        requests_.push_back({address, question, number, sd_bus_message_ref(call)});
    }
    const bool delivered = deliver_(message);
    // Ask drops its own reference to the message whether or not it was delivered.
    message->Release();
    // The call stays open; its reply comes later from Reply.
    if (delivered) return 1;
    // Nobody to ask: refused at once rather than left to the service's time-out.
    bool waiting = false;
    {
        std::lock_guard hold(lock_);
        // Erased by call pointer. Nothing is found if an answer or Cancel already took the call
        // meanwhile, and then no second reply goes out.
        waiting = std::erase_if(requests_, [call](const Request& request) { return request.Call == call; }) > 0;
    }
    if (waiting) {
        sd_bus_reply_method_errorf(call, kRejected, "No one to ask");
        sd_bus_message_unref(call);
    }
    return 1;
}

void CzorSystemAgent::Notify(zorCommon::CzorMessage* message) {
    // Notifications wait for no answer, so nothing is recorded.
    deliver_(message);
    message->Release();
}

bool CzorSystemAgent::Waiting(std::uint64_t address, std::int32_t question, std::uint32_t number) const {
    std::lock_guard hold(lock_);
    return std::ranges::any_of(requests_, [&](const Request& request) {
        return request.Address == address && request.Question == question && request.Number == number;
    });
}

std::int32_t CzorSystemAgent::Answer(std::uint64_t address, std::int32_t question, std::uint32_t number,
                                     zorAgentAnswer answer) {
    // Checked on the caller's thread so that a missing question is reported at once. The call may
    // still be withdrawn before Reply runs, after success was already returned.
    if (!Waiting(address, question, number)) return ZOR_ERR_NOT_FOUND;
    // Replies must go out on the bus thread, so the answer is moved into a posted task.
    bus_.Post([this, address, question, number, answer = std::move(answer)](sd_bus*) {
        Reply(address, question, number, answer);
    });
    return ZOR_ERR_SUCCESS;
}

void CzorSystemAgent::Reply(std::uint64_t address, std::int32_t question, std::uint32_t number,
                            const zorAgentAnswer& answer) {
    // Taking the call out under lock_ means no other path can reply to it as well.
    sd_bus_message* call = Take(address, question, number);
    // Withdrawn meanwhile: the service no longer waits.
    if (call == nullptr) return;
    if (!answer.Accept) {
        sd_bus_reply_method_errorf(call, kRejected, "Refused");
    } else if (question == CzorBluetoothPinRequestMessage::kId) {
        sd_bus_reply_method_return(call, "s", answer.Pin.c_str());
    } else if (question == CzorBluetoothPasskeyRequestMessage::kId) {
        sd_bus_reply_method_return(call, "u", answer.Passkey);
    } else {
        // Confirmation and authorization questions take an empty reply as acceptance.
        sd_bus_reply_method_return(call, nullptr);
    }
    sd_bus_message_unref(call);
}

sd_bus_message* CzorSystemAgent::Take(std::uint64_t address, std::int32_t question, std::uint32_t number) {
    std::lock_guard hold(lock_);
    // The first matching entry in arrival order.
    const auto found = std::ranges::find_if(requests_, [&](const Request& request) {
        return request.Address == address && request.Question == question && request.Number == number;
    });
    if (found == requests_.end()) return nullptr;
    sd_bus_message* call = found->Call;
    requests_.erase(found);
    return call;
}

std::vector<CzorSystemAgent::Request> CzorSystemAgent::TakeAll() {
    std::lock_guard hold(lock_);
    // Swaps the whole list out under lock_, so callers reply or unref without holding the lock.
    return std::exchange(requests_, {});
}

}  // namespace zorBluetooth
