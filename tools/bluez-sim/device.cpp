/*
 * Exports one simulated peripheral as a BlueZ-style device object and plays out its links and
 * pairings on the sd-event loop. Its properties come from the raw advertisement when the setup has
 * one, and from the device model otherwise. A connection moves from disconnected through
 * connecting to connected on timers, and a connected link resolves its GATT services after another
 * delay; DropLink undoes all of this. Pairing succeeds directly for just-works; otherwise it asks
 * the registered agent over D-Bus and ends in PairingDone. An expiry timer hands an idle,
 * unbonded, untrusted device back to the adapter.
 */
#include "tools/bluez-sim/device.h"

#include <algorithm>

#include "tools/bluez-sim/adapter.h"
#include "tools/bluez-sim/agent_manager.h"

namespace bluezsim {
namespace {

// Every aborted or timed-out connection attempt fails its callers with this one error.
const Error kConnectAborted = errors::Failed("le-connection-abort-by-local");

std::optional<bool> ReadBool(sd_bus_message* value) {
    int b = 0;
    // Returns nothing when the variant does not hold a boolean, which Set turns into
    // InvalidArguments.
    if (sd_bus_message_read(value, "v", "b", &b) < 0) return std::nullopt;
    return b != 0;
}

}  // namespace

Device::Device(Context& context, Adapter& adapter, Peripheral& peripheral)
    : context_(context),
      adapter_(adapter),
      peripheral_(peripheral),
      path_(DevicePath(kAdapterPath, peripheral.setup.address)) {
    // UUIDs start as the model's advertised 16-bit services; a raw advertisement replaces them
    // with its own list.
    for (uint16_t uuid : peripheral_.setup.model.advertised_services)
        uuids_.push_back(simdevices::Uuid16(uuid));
    if (!peripheral_.setup.advertisement.empty()) {
        advertised_ = ParseAdvertisement(peripheral_.setup.advertisement);
        uuids_ = advertised_->uuids;
    }
}

Device::~Device() {
    Withdraw(false);
}

void Device::Properties(PropertySink& sink) const {
    const DeviceSetup& setup = peripheral_.setup;
    std::string address = AddressText(setup.address);
    const std::string& name = advertised_ ? advertised_->name : setup.model.name;
    sink.String("Address", address);
    sink.String("AddressType", setup.random_address ? "random" : "public");
    if (!name.empty()) sink.String("Name", name);
    // Alias falls back from the set alias to the name, and then to the address text with each ':'
    // turned into '-'.
    if (!alias_.empty()) {
        sink.String("Alias", alias_);
    } else if (!name.empty()) {
        sink.String("Alias", name);
    } else {
        std::replace(address.begin(), address.end(), ':', '-');
        sink.String("Alias", address);
    }
    sink.Bool("Paired", peripheral_.bonded);
    sink.Bool("Trusted", peripheral_.trusted);
    sink.Bool("Blocked", blocked_);
    sink.Bool("LegacyPairing", false);
    // RSSI and TxPower appear only while an RSSI is known, and DiscoveryEnded clears it. Without
    // an advertisement, TxPower comes from the model; with one, it appears only if the
    // advertisement carries a power level.
    if (rssi_) {
        sink.I16("RSSI", *rssi_);
        if (!advertised_) {
            sink.I16("TxPower", setup.model.tx_power);
        } else if (advertised_->tx_power) {
            sink.I16("TxPower", *advertised_->tx_power);
        }
    }
    sink.Bool("Connected", state_ == State::kConnected);
    sink.Strings("UUIDs", uuids_);
    sink.Path("Adapter", kAdapterPath);
    if (advertised_) {
        if (!advertised_->manufacturer_data.empty())
            sink.ManufacturerData("ManufacturerData", advertised_->manufacturer_data);
        if (!advertised_->service_data.empty()) sink.ServiceData("ServiceData", advertised_->service_data);
        if (advertised_->appearance) sink.U16("Appearance", *advertised_->appearance);
        if (advertised_->flags) sink.Bytes("AdvertisingFlags", std::span(&*advertised_->flags, 1));
    } else {
        if (!setup.manufacturer_data.empty()) sink.ManufacturerData("ManufacturerData", setup.manufacturer_data);
        const uint8_t flags[] = {0x06};
        sink.Bytes("AdvertisingFlags", flags);
    }
    sink.Bool("ServicesResolved", services_resolved_);
}

// Returns false for any other member or signature, leaving the call unanswered here.
bool Device::Call(std::string_view member, sd_bus_message* call) {
    if (Is(call, member, "Connect", "")) {
        Connect(call);
    } else if (Is(call, member, "Disconnect", "")) {
        Disconnect(call);
    } else if (Is(call, member, "Pair", "")) {
        Pair(call);
    } else if (Is(call, member, "CancelPairing", "")) {
        CancelPairing(call);
    } else if (Is(call, member, "ConnectProfile", "s") || Is(call, member, "DisconnectProfile", "s")) {
        ReplyError(call, errors::NotSupported());
    } else {
        return false;
    }
    return true;
}

std::optional<Error> Device::Set(std::string_view property, sd_bus_message* value) {
    if (property == "Trusted" || property == "Blocked") {
        const std::optional<bool> on = ReadBool(value);
        if (!on) return errors::InvalidArguments();
        if (property == "Trusted") {
            peripheral_.trusted = *on;
        } else {
            blocked_ = *on;
            // Blocking a device that has a link drops the link and announces the drop.
            if (blocked_ && state_ != State::kDisconnected) DropLink(true);
        }
        context_.tree.EmitChanged(path_, *this, {property});
        return std::nullopt;
    }
    if (property == "Alias") {
        const char* alias = nullptr;
        if (sd_bus_message_read(value, "v", "s", &alias) < 0) return errors::InvalidArguments();
        alias_ = alias;
        context_.tree.EmitChanged(path_, *this, {"Alias"});
        return std::nullopt;
    }
    return Interface::Set(property, value);
}

void Device::Export(bool announce) {
    context_.tree.Add(path_, {this}, announce);
    ArmExpiry();
}

void Device::Withdraw(bool announce) {
    // The link is dropped first, so its services and pending calls are withdrawn before the device
    // leaves the tree.
    if (state_ != State::kDisconnected) DropLink(announce);
    expiry_.Cancel();
    context_.tree.Remove(path_, announce);
}

void Device::Sighted(bool repeated) {
    const int16_t rssi = peripheral_.setup.rssi;
    // A new RSSI also changes TxPower, which only exists alongside it. A repeated sighting with
    // the same value still announces RSSI. Every sighting restarts the expiry.
    if (rssi_ != rssi) {
        rssi_ = rssi;
        context_.tree.EmitChanged(path_, *this, {"RSSI", "TxPower"});
    } else if (repeated) {
        context_.tree.EmitChanged(path_, *this, {"RSSI"});
    }
    ArmExpiry();
}

void Device::NameChanged() {
    context_.tree.EmitChanged(path_, *this, {"Name", "Alias"});
}

void Device::Advertise(std::vector<std::string> uuids) {
    uuids_ = std::move(uuids);
    context_.tree.EmitChanged(path_, *this, {"UUIDs"});
}

void Device::DiscoveryEnded() {
    if (!rssi_) return;
    rssi_.reset();
    context_.tree.EmitChanged(path_, *this, {"RSSI", "TxPower"});
}

void Device::ArmExpiry() {
    // A pending timer is pushed back by a full device_timeout; otherwise a new timer starts.
    if (expiry_.pending()) {
        expiry_.Rearm(context_.options.device_timeout);
        return;
    }
    expiry_ = Timer(context_.event, context_.options.device_timeout, [this] {
        // When it fires, a device that is linked, bonded or trusted stays, and the timer is not
        // rearmed here.
        if (state_ == State::kDisconnected && !peripheral_.bonded && !peripheral_.trusted) adapter_.Expired(*this);
    });
}

void Device::Connect(sd_bus_message* call) {
    if (!adapter_.powered()) {
        ReplyError(call, errors::NotReady());
        return;
    }
    // An injected fault for this path is consumed and answers the call before any state is looked
    // at.
    if (std::optional<Error> error = context_.faults.Take("Connect", path_)) {
        ReplyError(call, *error);
        return;
    }
    switch (state_) {
    case State::kConnected:
        sd_bus_reply_method_return(call, nullptr);
        return;
    case State::kConnecting:
        // Only one Connect may wait per attempt, and a second one gets InProgress. An empty list
        // means Pair started the link, so this call joins it.
        if (!connecting_.empty()) {
            ReplyError(call, errors::InProgress());
            return;
        }
        connecting_.emplace_back(call);  // a link Pair is bringing up
        return;
    case State::kDisconnected:
        if (blocked_) {
            ReplyError(call, errors::Failed("le-connection-refused"));
            return;
        }
        connecting_.emplace_back(call);
        BeginConnect();
        return;
    }
}

// Cancelling the expiry keeps the device from being removed in the middle of an attempt.
void Device::BeginConnect() {
    state_ = State::kConnecting;
    expiry_.Cancel();
    // In range, the link comes up after connect_delay; out of range, the attempt fails after
    // connect_timeout.
    if (peripheral_.setup.in_range) {
        link_timer_ = Timer(context_.event, context_.options.connect_delay, [this] { LinkUp(); });
    } else {
        link_timer_ =
            Timer(context_.event, context_.options.connect_timeout, [this] { ConnectFailed(kConnectAborted); });
    }
}

void Device::LinkUp() {
    state_ = State::kConnected;
    context_.tree.EmitChanged(path_, *this, {"Connected"});
    // The calls are moved out before replying, which leaves connecting_ empty for any Connect that
    // arrives later.
    std::vector<PendingCall> calls = std::move(connecting_);
    connecting_.clear();
    for (PendingCall& pending : calls)
        pending.Return();
    // Services resolve resolve_delay after the link comes up, and a pairing that was waiting on
    // this link goes on at once.
    resolve_timer_ = Timer(context_.event, context_.options.resolve_delay, [this] { ResolveServices(); });
    if (pairing()) ContinuePairing();
}

void Device::ConnectFailed(const Error& error) {
    state_ = State::kDisconnected;
    std::vector<PendingCall> calls = std::move(connecting_);
    connecting_.clear();
    for (PendingCall& pending : calls)
        pending.Fail(error);
    // A Pair that was waiting for this link fails with the same error.
    if (pairing()) PairingDone(error);
    // Back in the disconnected state, the device can expire again.
    ArmExpiry();
}

void Device::ResolveServices() {
    // The generic access service stays inside the service, as BlueZ keeps it to itself.
    for (simdevices::Service& service : peripheral_.setup.model.services) {
        // Every model service's UUID joins the list once, the generic access one included, even
        // though that service is not exported. The list is then sorted.
        if (std::find(uuids_.begin(), uuids_.end(), service.uuid) == uuids_.end()) uuids_.push_back(service.uuid);
        if (service.uuid == simdevices::Uuid16(0x1800)) continue;
        services_.push_back(std::make_unique<GattService>(context_, peripheral_, service, path_));
        services_.back()->Export();
    }
    std::sort(uuids_.begin(), uuids_.end());
    services_resolved_ = true;
    context_.tree.EmitChanged(path_, *this, {"UUIDs", "ServicesResolved"});
}

void Device::Disconnect(sd_bus_message* call) {
    if (state_ == State::kDisconnected) {
        ReplyError(call, errors::NotConnected());
        return;
    }
    // Disconnecting a link that is still coming up fails its Connect callers with the abort error.
    // Either way, the Disconnect itself succeeds.
    if (state_ == State::kConnecting) {
        link_timer_.Cancel();
        ConnectFailed(kConnectAborted);
    } else {
        DropLink(true);
    }
    sd_bus_reply_method_return(call, nullptr);
}

void Device::LinkLost() {
    // A lost link on a disconnected device changes nothing.
    if (state_ == State::kConnecting) {
        link_timer_.Cancel();
        ConnectFailed(kConnectAborted);
    } else if (state_ == State::kConnected) {
        DropLink(true);
    }
}

void Device::DropLink(bool announce) {
    link_timer_.Cancel();
    resolve_timer_.Cancel();
    // A pairing in progress is failed first, then any waiting Connect calls.
    if (pairing()) PairingDone(errors::AuthenticationFailed());
    for (PendingCall& pending : connecting_)
        pending.Fail(kConnectAborted);
    connecting_.clear();
    const bool was_resolved = services_resolved_;
    services_resolved_ = false;
    // ServicesResolved turns false before the services are withdrawn and before Connected changes.
    // With announce false, as from the destructor, nothing is signalled and the expiry is not
    // rearmed.
    if (was_resolved && announce) context_.tree.EmitChanged(path_, *this, {"ServicesResolved"});
    for (auto& service : services_)
        service->Withdraw(announce);
    services_.clear();
    const bool was_connected = state_ == State::kConnected;
    state_ = State::kDisconnected;
    if (was_connected && announce) context_.tree.EmitChanged(path_, *this, {"Connected"});
    if (announce) ArmExpiry();
}

void Device::ClientGone(const std::string& owner) {
    for (auto& service : services_)
        service->ClientGone(owner);
    // Only the bus client that called Pair cancels the pairing by leaving, and its agent is told
    // to cancel.
    if (pairing_ && pairing_caller_ == owner) {
        SendToAgent("Cancel");
        PairingDone(errors::AuthenticationCanceled());
    }
}

// Searches the exported services in order. Nothing is found while services are unresolved, since
// DropLink clears them.
GattCharacteristic* Device::Find(uint16_t handle) {
    for (auto& service : services_) {
        if (GattCharacteristic* characteristic = service->Find(handle)) return characteristic;
    }
    return nullptr;
}

void Device::Pair(sd_bus_message* call) {
    // The checks run in this order, so a bonded device reports AlreadyExists even during a
    // pairing, and a fault is taken only when every earlier check passes.
    if (!adapter_.powered()) {
        ReplyError(call, errors::NotReady());
    } else if (peripheral_.bonded) {
        ReplyError(call, errors::AlreadyExists());
    } else if (pairing()) {
        ReplyError(call, errors::InProgress());
    } else if (std::optional<Error> error = context_.faults.Take("Pair", path_)) {
        ReplyError(call, *error);
    } else {
        pairing_ = PendingCall(call);
        pairing_caller_ = sd_bus_message_get_sender(call);
        // While the link is still connecting, nothing more happens here; LinkUp and ConnectFailed
        // check pairing() and carry the pairing on or end it.
        if (state_ == State::kConnected) {
            ContinuePairing();
        } else if (state_ == State::kDisconnected) {
            BeginConnect();
        }
    }
}

// Handles a pairing the peripheral starts. There is no bus caller, so pairing_caller_ is cleared.
// Nothing happens while a pairing runs, when the device is bonded or when the adapter is off.
void Device::RequestPairing() {
    if (pairing() || peripheral_.bonded || !adapter_.powered()) return;
    incoming_ = true;
    pairing_caller_.clear();
    if (state_ == State::kConnected) {
        ContinuePairing();
    } else if (state_ == State::kDisconnected) {
        BeginConnect();
    }
}

void Device::ContinuePairing() {
    // Just-works needs no agent and succeeds after pairing_delay.
    if (peripheral_.setup.pairing == Pairing::kJustWorks) {
        pairing_timer_ = Timer(context_.event, context_.options.pairing_delay, [this] { PairingDone(std::nullopt); });
        return;
    }
    // The agent is looked up by the caller's bus name. Its owner and path are kept for the request
    // and for any later Cancel.
    const AgentManager::Agent* agent = context_.agents.ForPairing(pairing_caller_);
    if (agent == nullptr) {
        PairingDone(errors::AuthenticationFailed());
        return;
    }
    agent_owner_ = agent->owner;
    agent_path_ = agent->path;
    // The exchange with the peripheral comes first; the question to the agent after it.
    pairing_timer_ = Timer(context_.event, context_.options.pairing_delay, [this] { AskAgent(); });
}

void Device::AskAgent() {
    sd_bus* bus = context_.tree.bus();
    const Pairing method = peripheral_.setup.pairing;
    // Any method other than the four named asks for authorization.
    const char* member = method == Pairing::kPasskey        ? "RequestPasskey"
                         : method == Pairing::kDisplay      ? "DisplayPasskey"
                         : method == Pairing::kConfirmation ? "RequestConfirmation"
                         : method == Pairing::kPinCode      ? "RequestPinCode"
                                                            : "RequestAuthorization";
    sd_bus_message* request = nullptr;
    int r = sd_bus_message_new_method_call(bus, &request, agent_owner_.c_str(), agent_path_.c_str(), "org.bluez.Agent1",
                                           member);
    if (r >= 0) r = sd_bus_message_append_basic(request, 'o', path_.c_str());
    const uint32_t passkey = peripheral_.setup.passkey;
    // DisplayPasskey and RequestConfirmation also carry the passkey, and DisplayPasskey adds an
    // entered count of 0.
    if (r >= 0 && (method == Pairing::kDisplay || method == Pairing::kConfirmation)) {
        r = sd_bus_message_append_basic(request, 'u', &passkey);
    }
    if (r >= 0 && method == Pairing::kDisplay) {
        const uint16_t entered = 0;
        r = sd_bus_message_append_basic(request, 'q', &entered);
    }
    if (r >= 0 && method == Pairing::kDisplay) {
        // Only shown; the peripheral's user types it and the pairing ends on its own.
        sd_bus_message_set_expect_reply(request, 0);
        r = sd_bus_send(bus, request, nullptr);
        if (r >= 0) {
            pairing_timer_ =
                Timer(context_.event, context_.options.pairing_delay, [this] { PairingDone(std::nullopt); });
        }
    } else if (r >= 0) {
        // The agent timeout is converted to microseconds for sd-bus; for example, 25 s becomes
        // 25000000.
        const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(context_.options.agent_timeout);
        r = sd_bus_call_async(bus, &agent_request_, request, OnAgentReply, this,
                              static_cast<uint64_t>(timeout.count()));
    }
    sd_bus_message_unref(request);
    // Any failure building or sending the request fails the pairing.
    if (r < 0) PairingDone(errors::AuthenticationFailed());
}

int Device::OnAgentReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Device*>(userdata);
    // The slot is released here first, so the unref in PairingDone finds nothing left to release.
    self->agent_request_ = sd_bus_slot_unref(self->agent_request_);
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    if (error != nullptr) {
        const std::string name = error->name;
        if (name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout") {
            // Unanswered: BlueZ withdraws the question.
            self->SendToAgent("Cancel");
            self->PairingDone(errors::AuthenticationTimeout());
        } else if (name == "org.bluez.Error.Canceled") {
            self->PairingDone(errors::AuthenticationCanceled());
        } else {
            self->PairingDone(errors::AuthenticationRejected());
        }
        return 0;
    }
    const Pairing method = self->peripheral_.setup.pairing;
    bool accepted = true;
    // A passkey or PIN must be read back and equal the peripheral's. Confirmation and
    // authorization accept any successful reply.
    if (method == Pairing::kPasskey) {
        uint32_t passkey = 0;
        accepted = sd_bus_message_read(reply, "u", &passkey) >= 0 && passkey == self->peripheral_.setup.passkey;
    } else if (method == Pairing::kPinCode) {
        const char* pin = nullptr;
        accepted = sd_bus_message_read(reply, "s", &pin) >= 0 && pin == self->peripheral_.setup.pin_code;
    }
    if (!accepted) {
        self->PairingDone(errors::AuthenticationFailed());
        return 0;
    }
    // Even on success, the bond is made only after pairing_delay.
    self->pairing_timer_ =
        Timer(self->context_.event, self->context_.options.pairing_delay, [self] { self->PairingDone(std::nullopt); });
    return 0;
}

void Device::SendToAgent(const char* member) {
    sd_bus* bus = context_.tree.bus();
    // Without a known agent or a bus nothing is sent, and the message expects no reply.
    if (agent_owner_.empty() || bus == nullptr) return;
    sd_bus_message* message = nullptr;
    if (sd_bus_message_new_method_call(bus, &message, agent_owner_.c_str(), agent_path_.c_str(), "org.bluez.Agent1",
                                       member) >= 0) {
        sd_bus_message_set_expect_reply(message, 0);
        sd_bus_send(bus, message, nullptr);
    }
    sd_bus_message_unref(message);
}

void Device::CancelPairing(sd_bus_message* call) {
    if (!pairing()) {
        ReplyError(call, errors::DoesNotExist());
        return;
    }
    // The agent is told to cancel only while a question to it is still outstanding.
    if (agent_request_ != nullptr) SendToAgent("Cancel");
    PairingDone(errors::AuthenticationCanceled());
    sd_bus_reply_method_return(call, nullptr);
}

void Device::PairingDone(std::optional<Error> error) {
    // All pairing state is cleared, and the pending Pair call moved out, before the call is
    // answered.
    pairing_timer_.Cancel();
    agent_request_ = sd_bus_slot_unref(agent_request_);
    agent_owner_.clear();
    agent_path_.clear();
    incoming_ = false;
    PendingCall call = std::move(pairing_);
    if (error) {
        call.Fail(*error);
        return;
    }
    // Only success bonds the peripheral and announces Paired; an error leaves the bond as it was.
    peripheral_.bonded = true;
    context_.tree.EmitChanged(path_, *this, {"Paired"});
    call.Return();
}

}  // namespace bluezsim
