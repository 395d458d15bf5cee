/*
 * Owns the simulated service's bus connection and the world of simulated peripherals. Connect
 * opens a connection to the given address on the shared event loop. It installs a filter that can
 * hold back method calls and a watch for departing clients, takes org.bluez, then exports the
 * agent and profile objects and, when wanted, an adapter. Disconnect undoes this, and Restart
 * disconnects and reconnects after options_.restart_delay through a timer. world_,
 * adapter_present_ and blocked_ survive a restart, so each reconnect builds a fresh adapter from
 * them.
 */
#include "tools/bluez-sim/stack.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace bluezsim {

Stack::Stack(sd_event* event, std::string bus_address, Options options)
    : event_(event), bus_address_(std::move(bus_address)), options_(std::move(options)) {
    // A failure throws out of the constructor, so a constructed Stack starts on the bus.
    Connect();
}

Stack::~Stack() {
    // Cancelled first so that a pending reconnect cannot fire during teardown.
    restart_timer_.Cancel();
    Disconnect();
}

void Stack::Connect() {
    sd_bus* bus = nullptr;
    // Each step runs only while r stays non-negative. The first failure skips the rest and leaves
    // its negative errno in r for the message.
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, bus_address_.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r >= 0) r = sd_bus_attach_event(bus, event_, SD_EVENT_PRIORITY_NORMAL);
    // OnIncoming sees incoming messages so that it can hold back the calls LeaveUnanswered asked
    // for.
    if (r >= 0) r = sd_bus_add_filter(bus, &filter_, OnIncoming, this);
    if (r >= 0) {
        r = sd_bus_match_signal(bus, &name_watch_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "NameOwnerChanged", OnNameOwnerChanged, this);
    }
    // With no flags, this fails when another connection already owns org.bluez.
    if (r >= 0) r = sd_bus_request_name(bus, "org.bluez", 0);
    const char* unique = nullptr;
    if (r >= 0) r = sd_bus_get_unique_name(bus, &unique);
    if (r < 0) {
        name_watch_ = sd_bus_slot_unref(name_watch_);
        filter_ = sd_bus_slot_unref(filter_);
        sd_bus_flush_close_unref(bus);
        throw std::runtime_error("cannot serve org.bluez on " + bus_address_ + ": " + std::string(strerror(-r)));
    }
    // bus_ is set only once every step has succeeded, so Disconnect's null check means that
    // nothing is held.
    bus_ = bus;
    unique_name_ = unique;
    tree_.Attach(bus_);
    tree_.Add("/org/bluez", {&agents_, &profiles_});
    // The adapter is rebuilt from world_ and blocked_ on every connect, including after a restart.
    if (adapter_present_) {
        adapter_ = std::make_unique<Adapter>(context_, world_, blocked_);
        adapter_->Export(true);
    }
}

void Stack::Disconnect() {
    // Returns at once when off the bus, so a destructor after Restart does nothing more.
    if (bus_ == nullptr) return;
    // Whatever is still waiting for an answer hears only that the service left the bus.
    agents_.ReleaseAll();
    profiles_.Forget();
    // Sends what ReleaseAll and Forget queued before the objects are detached.
    sd_bus_flush(bus_);
    tree_.Detach();
    name_watch_ = sd_bus_slot_unref(name_watch_);
    filter_ = sd_bus_slot_unref(filter_);
    // Their callers hear from the bus that the service left without answering.
    unanswered_.clear();
    bus_ = sd_bus_flush_close_unref(bus_);
    // The adapter and the object tree go only after the bus is closed.
    adapter_.reset();
    tree_.Clear();
}

void Stack::AddDevice(DeviceSetup setup) {
    const uint64_t address = setup.address;
    auto [it, added] = world_.try_emplace(address);
    // A duplicate address throws and leaves the existing entry untouched.
    if (!added) throw std::invalid_argument("a device with this address is already there");
    it->second.setup = std::move(setup);
}

Peripheral& Stack::peripheral(uint64_t address) {
    const auto it = world_.find(address);
    if (it == world_.end()) throw std::invalid_argument("no such device");
    return it->second;
}

void Stack::RemoveAdapter() {
    // The flag keeps the adapter out of later reconnects too.
    adapter_present_ = false;
    if (adapter_) adapter_->Withdraw(true);
    adapter_.reset();
}

void Stack::AddAdapter() {
    adapter_present_ = true;
    // While off the bus during a restart only the flag is set, and Connect creates the adapter.
    if (adapter_ || bus_ == nullptr) return;
    adapter_ = std::make_unique<Adapter>(context_, world_, blocked_);
    adapter_->Export(true);
}

void Stack::SetPowered(bool on) {
    if (adapter_) adapter_->SetPowered(on);
}

void Stack::SetBlocked(bool blocked) {
    blocked_ = blocked;
    if (adapter_) adapter_->SetBlocked(blocked);
}

void Stack::Restart() {
    Disconnect();
    // The service stays off the bus for restart_delay before Connect runs again.
    restart_timer_ = Timer(event_, options_.restart_delay, [this] { Connect(); });
}

int Stack::OnNameOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Stack*>(userdata);
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    // Only a unique name (":" prefix) whose new owner is empty counts, which means a client
    // connection left the bus. Changes of well-known names are ignored.
    if (name[0] != ':' || new_owner[0] != '\0') return 0;
    self->agents_.ClientGone(name);
    self->profiles_.ClientGone(name);
    if (self->adapter_) self->adapter_->ClientGone(name);
    return 0;
}

int Stack::OnIncoming(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Stack*>(userdata);
    if (sd_bus_message_is_method_call(message, nullptr, nullptr) <= 0) return 0;
    const char* member = sd_bus_message_get_member(message);
    const char* path = sd_bus_message_get_path(message);
    // Returning 0 lets the call reach its handler.
    if (member == nullptr || path == nullptr || !self->faults_.TakeUnanswered(member, path)) return 0;
    self->unanswered_.emplace_back(message);
    ++self->calls_left_unanswered_;
    // Returning 1 marks the call handled, so no reply is sent. The message waits in unanswered_
    // until Disconnect clears it.
    return 1;
}

}  // namespace bluezsim
