/*
 * Simulates a BlueZ adapter object on the bus. It answers property reads and writes and the
 * discovery methods, and turns peripherals from the shared world map into Device objects, one per
 * address. A Device is created when its peripheral is first wanted, or at export time for bonded
 * and trusted ones. Discovery sessions are kept per bus sender, each with an optional filter. The
 * first session starts a scan timer for peripherals without an advertising interval and a beacon
 * timer for each one that has one; the last session to end cancels them.
 */
#include "tools/bluez-sim/adapter.h"

#include <algorithm>
#include <cctype>

namespace bluezsim {
namespace {

// Filter UUIDs are stored lowercased so that matching in Wanted does not depend on the case a
// client sent.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A prefix longer than the text never matches, since compare then sees differing lengths.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// A blocked adapter starts powered off, and Set refuses to power it on until SetBlocked(false).
Adapter::Adapter(Context& context, std::map<uint64_t, Peripheral>& world, bool blocked)
    : context_(context), world_(world), powered_(!blocked), blocked_(blocked) {}

Adapter::~Adapter() {
    Withdraw(false);
}

void Adapter::Properties(PropertySink& sink) const {
    sink.String("Address", AddressText(context_.options.adapter_address));
    sink.String("AddressType", "public");
    sink.String("Name", context_.options.adapter_name);
    sink.String("Alias", alias_.empty() ? context_.options.adapter_name : alias_);
    sink.U32("Class", 0x7C010C);
    sink.Bool("Powered", powered_);
    sink.Bool("Discoverable", discoverable_);
    sink.U32("DiscoverableTimeout", discoverable_timeout_);
    sink.Bool("Pairable", pairable_);
    sink.U32("PairableTimeout", pairable_timeout_);
    // Discovering is true while any session is open, whoever started it.
    sink.Bool("Discovering", !sessions_.empty());
    sink.Strings("UUIDs", {simdevices::Uuid16(0x1800), simdevices::Uuid16(0x1801), simdevices::Uuid16(0x180A)});
    sink.String("Modalias", "usb:v1D6Bp0246d0542");
    sink.Strings("Roles", {"central", "peripheral"});
}

bool Adapter::Call(std::string_view member, sd_bus_message* call) {
    // Is matches both the member and the signature, so a known method called with the wrong
    // arguments returns false like an unknown one.
    if (Is(call, member, "StartDiscovery", "")) {
        StartDiscovery(call);
    } else if (Is(call, member, "StopDiscovery", "")) {
        StopDiscovery(call);
    } else if (Is(call, member, "SetDiscoveryFilter", "a{sv}")) {
        SetDiscoveryFilter(call);
    } else if (Is(call, member, "GetDiscoveryFilters", "")) {
        sd_bus_reply_method_return(call, "as", 7, "UUIDs", "RSSI", "Pathloss", "Transport", "DuplicateData",
                                   "Discoverable", "Pattern");
    } else if (Is(call, member, "RemoveDevice", "o")) {
        RemoveDevice(call);
    } else {
        return false;
    }
    return true;
}

// Powered, Discoverable and Pairable take a boolean variant; powering on while blocked and turning
// discoverable on while unpowered are refused. Each Discoverable write cancels the old timer. With
// a timeout of 180 seconds, a new timer turns discoverable off after 180 seconds; a timeout of 0
// leaves it on. A changed DiscoverableTimeout only affects the next Discoverable write. Any other
// property goes to Interface::Set.
std::optional<Error> Adapter::Set(std::string_view property, sd_bus_message* value) {
    if (property == "Powered" || property == "Discoverable" || property == "Pairable") {
        int on = 0;
        if (sd_bus_message_read(value, "v", "b", &on) < 0) return errors::InvalidArguments();
        if (property == "Powered") {
            if (on && blocked_) return errors::Blocked();
            SetPowered(on != 0);
        } else if (property == "Pairable") {
            pairable_ = on != 0;
            context_.tree.EmitChanged(kAdapterPath, *this, {"Pairable"});
        } else {
            if (on && !powered_) return errors::NotReady();
            discoverable_ = on != 0;
            discoverable_timer_.Cancel();
            if (discoverable_ && discoverable_timeout_ > 0) {
                discoverable_timer_ = Timer(context_.event, std::chrono::seconds(discoverable_timeout_), [this] {
                    discoverable_ = false;
                    context_.tree.EmitChanged(kAdapterPath, *this, {"Discoverable"});
                });
            }
            context_.tree.EmitChanged(kAdapterPath, *this, {"Discoverable"});
        }
        return std::nullopt;
    }
    if (property == "DiscoverableTimeout" || property == "PairableTimeout") {
        uint32_t seconds = 0;
        if (sd_bus_message_read(value, "v", "u", &seconds) < 0) return errors::InvalidArguments();
        (property == "PairableTimeout" ? pairable_timeout_ : discoverable_timeout_) = seconds;
        context_.tree.EmitChanged(kAdapterPath, *this, {property});
        return std::nullopt;
    }
    if (property == "Alias") {
        const char* alias = nullptr;
        if (sd_bus_message_read(value, "v", "s", &alias) < 0) return errors::InvalidArguments();
        alias_ = alias;
        context_.tree.EmitChanged(kAdapterPath, *this, {"Alias"});
        return std::nullopt;
    }
    return Interface::Set(property, value);
}

// Bonded or trusted peripherals get a Device right away, so they appear before any discovery.
void Adapter::Export(bool announce) {
    context_.tree.Add(kAdapterPath, {this, &gatt_, &advertising_}, announce);
    for (auto& [address, peripheral] : world_) {
        if (peripheral.bonded || peripheral.trusted) Known(peripheral, announce);
    }
}

void Adapter::Withdraw(bool announce) {
    // Timers are cancelled first so none fires into state being torn down, and devices are
    // withdrawn before the adapter path itself.
    scan_timer_.Cancel();
    beacon_timers_.clear();
    discoverable_timer_.Cancel();
    for (auto& [address, device] : devices_)
        device->Withdraw(announce);
    devices_.clear();
    sessions_.clear();
    advertising_.ReleaseAll();
    context_.tree.Remove(kAdapterPath, announce);
}

Device& Adapter::Known(Peripheral& peripheral, bool announce) {
    // operator[] inserts an empty pointer for a new address, which is then filled and exported
    // once; later calls return the same Device.
    auto& device = devices_[peripheral.setup.address];
    if (!device) {
        device = std::make_unique<Device>(context_, *this, peripheral);
        device->Export(announce);
    }
    return *device;
}

Device* Adapter::Find(uint64_t address) {
    const auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : it->second.get();
}

void Adapter::Expired(Device& device) {
    // The address is read before erase destroys the Device whose peripheral() supplies it.
    const uint64_t address = device.peripheral().setup.address;
    device.Withdraw(true);
    devices_.erase(address);
}

void Adapter::SetPowered(bool on) {
    if (on == powered_) return;
    if (!on) {
        // Iterates over a copy because SessionEnded erases from sessions_.
        for (const std::string& owner : std::set<std::string>(sessions_))
            SessionEnded(owner);
        for (auto& [address, device] : devices_)
            device->LinkLost();
        discoverable_ = false;
        discoverable_timer_.Cancel();
    }
    powered_ = on;
    // Both properties are signalled because powering off may also have cleared Discoverable.
    context_.tree.EmitChanged(kAdapterPath, *this, {"Powered", "Discoverable"});
}

void Adapter::SetBlocked(bool blocked) {
    blocked_ = blocked;
    // Unblocking leaves power as it is; it only lets a later Powered write succeed.
    if (blocked) SetPowered(false);
}

void Adapter::StartDiscovery(sd_bus_message* call) {
    // Each sender may hold one session, so a second StartDiscovery from it gets Busy. An injected
    // fault is consulted only after those checks pass.
    const std::string sender = sd_bus_message_get_sender(call);
    if (!powered_) {
        ReplyError(call, errors::NotReady());
    } else if (sessions_.count(sender)) {
        ReplyError(call, errors::Busy());
    } else if (std::optional<Error> error = context_.faults.Take("StartDiscovery", kAdapterPath)) {
        ReplyError(call, *error);
    } else {
        const bool first = sessions_.empty();
        sessions_.insert(sender);
        sd_bus_reply_method_return(call, nullptr);
        // Only the first session starts the timers, and the reply goes out before the Discovering
        // signal.
        if (first) {
            context_.tree.EmitChanged(kAdapterPath, *this, {"Discovering"});
            scan_timer_ = Timer(context_.event, context_.options.advertising_interval, [this] { Scan(); });
            for (const auto& [address, peripheral] : world_) {
                const milliseconds interval = peripheral.setup.advertising_interval;
                // Peripherals with an interval of zero are left to the shared scan timer.
                if (interval.count() > 0)
                    beacon_timers_[address] = Timer(context_.event, interval, [this, a = address] { HearBeacon(a); });
            }
        }
    }
}

void Adapter::StopDiscovery(sd_bus_message* call) {
    const std::string sender = sd_bus_message_get_sender(call);
    if (!powered_) {
        ReplyError(call, errors::NotReady());
    } else if (!sessions_.count(sender)) {
        ReplyError(call, errors::Failed("No discovery started"));
    } else {
        sd_bus_reply_method_return(call, nullptr);
        SessionEnded(sender);
    }
}

void Adapter::SessionEnded(const std::string& owner) {
    // Returns when the owner had no session or when other sessions remain. Only the last session
    // to end cancels the timers and tells each Device that discovery has ended.
    if (!sessions_.erase(owner) || !sessions_.empty()) return;
    scan_timer_.Cancel();
    beacon_timers_.clear();
    context_.tree.EmitChanged(kAdapterPath, *this, {"Discovering"});
    for (auto& [address, device] : devices_)
        device->DiscoveryEnded();
}

// Parses the a{sv} dictionary entry by entry. An unknown key, a wrong type or an out-of-range
// value makes the whole call fail with InvalidArguments: RSSI outside -127 to 20, Pathloss above
// 137, or a Transport other than auto, bredr or le. Giving both RSSI and Pathloss also fails. An
// empty dictionary removes the sender's filter. Filters are kept per sender even without a
// session, and Discoverable is read but not stored.
void Adapter::SetDiscoveryFilter(sd_bus_message* call) {
    const std::string sender = sd_bus_message_get_sender(call);
    if (!powered_) {
        ReplyError(call, errors::NotReady());
        return;
    }
    Filter filter;
    bool valid = sd_bus_message_enter_container(call, 'a', "{sv}") >= 0;
    bool empty = true;
    while (valid && sd_bus_message_enter_container(call, 'e', "sv") > 0) {
        empty = false;
        const char* key = nullptr;
        valid = sd_bus_message_read_basic(call, 's', &key) >= 0;
        // A failed read leaves key null, so an empty name is used instead of building a view from
        // it.
        const std::string_view name = valid ? key : "";
        if (name == "UUIDs") {
            valid = sd_bus_message_enter_container(call, 'v', "as") >= 0 &&
                    sd_bus_message_enter_container(call, 'a', "s") >= 0;
            const char* uuid = nullptr;
            while (valid && sd_bus_message_read_basic(call, 's', &uuid) > 0)
                filter.uuids.push_back(Lower(uuid));
            // Leaves the inner array and then the variant.
            valid = valid && sd_bus_message_exit_container(call) >= 0 && sd_bus_message_exit_container(call) >= 0;
        } else if (name == "RSSI") {
            int16_t rssi = 0;
            valid = sd_bus_message_read(call, "v", "n", &rssi) >= 0 && rssi >= -127 && rssi <= 20;
            filter.rssi = rssi;
        } else if (name == "Pathloss") {
            uint16_t pathloss = 0;
            valid = sd_bus_message_read(call, "v", "q", &pathloss) >= 0 && pathloss <= 137;
            filter.pathloss = pathloss;
        } else if (name == "Transport") {
            const char* transport = nullptr;
            valid = sd_bus_message_read(call, "v", "s", &transport) >= 0;
            if (valid) filter.transport = transport;
            valid = valid && (filter.transport == "auto" || filter.transport == "bredr" || filter.transport == "le");
        } else if (name == "Pattern") {
            const char* pattern = nullptr;
            valid = sd_bus_message_read(call, "v", "s", &pattern) >= 0;
            if (valid) filter.pattern = pattern;
        } else if (name == "DuplicateData" || name == "Discoverable") {
            int flag = 0;
            valid = sd_bus_message_read(call, "v", "b", &flag) >= 0;
            if (name == "DuplicateData") filter.duplicate_data = flag != 0;
        } else {
            valid = false;
        }
        // Leaves the dictionary entry before the next one is entered.
        valid = valid && sd_bus_message_exit_container(call) >= 0;
    }
    valid = valid && sd_bus_message_exit_container(call) >= 0;
    if (!valid || (filter.rssi && filter.pathloss)) {
        ReplyError(call, errors::InvalidArguments());
        return;
    }
    if (empty) {
        filters_.erase(sender);
    } else {
        filters_[sender] = std::move(filter);
    }
    sd_bus_reply_method_return(call, nullptr);
}

// A peripheral is wanted when at least one session accepts it, and a session without a filter
// accepts everything; with no sessions nothing is wanted. Pathloss is tx_power minus rssi, so
// tx_power 0 and rssi -70 give 70, which a Pathloss filter of 60 rejects. A UUID filter needs one
// advertised service from its list, and a pattern must prefix either the address text or the name.
bool Adapter::Wanted(const Peripheral& peripheral) const {
    const DeviceSetup& setup = peripheral.setup;
    for (const std::string& owner : sessions_) {
        const auto it = filters_.find(owner);
        if (it == filters_.end()) return true;
        const Filter& filter = it->second;
        // A filter asking for bredr rejects every peripheral.
        if (filter.transport == "bredr") continue;
        if (filter.rssi && setup.rssi < *filter.rssi) continue;
        if (filter.pathloss && setup.model.tx_power - setup.rssi > *filter.pathloss) continue;
        if (!filter.uuids.empty()) {
            const bool any = std::any_of(
                setup.model.advertised_services.begin(), setup.model.advertised_services.end(), [&](uint16_t uuid) {
                    return std::find(filter.uuids.begin(), filter.uuids.end(), simdevices::Uuid16(uuid)) !=
                           filter.uuids.end();
                });
            if (!any) continue;
        }
        if (!filter.pattern.empty() && !StartsWith(AddressText(setup.address), filter.pattern) &&
            !StartsWith(setup.model.name, filter.pattern)) {
            continue;
        }
        return true;
    }
    return false;
}

// Covers only in-range, wanted peripherals that have no interval of their own; the others are
// heard through HearBeacon.
void Adapter::Scan() {
    const bool repeats = Repeats();
    for (auto& [address, peripheral] : world_) {
        const bool own_interval = peripheral.setup.advertising_interval.count() > 0;
        if (!own_interval && peripheral.setup.in_range && Wanted(peripheral)) Known(peripheral, true).Sighted(repeats);
    }
    scan_timer_.Rearm(context_.options.advertising_interval);
}

void Adapter::HearBeacon(uint64_t address) {
    Peripheral& peripheral = world_.at(address);
    if (peripheral.setup.in_range && Wanted(peripheral)) Known(peripheral, true).Sighted(Repeats());
    // The beacon timer is rearmed even when the peripheral is out of range or unwanted, so it is
    // heard again once that changes.
    beacon_timers_.at(address).Rearm(peripheral.setup.advertising_interval);
}

// True when any session's filter asked for DuplicateData; the result is passed to Sighted.
bool Adapter::Repeats() const {
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const std::string& owner) {
        const auto it = filters_.find(owner);
        return it != filters_.end() && it->second.duplicate_data;
    });
}

void Adapter::RemoveDevice(sd_bus_message* call) {
    const char* path = nullptr;
    sd_bus_message_read(call, "o", &path);
    // Devices are found by object path with a linear search, because devices_ is keyed by address.
    const auto it =
        std::find_if(devices_.begin(), devices_.end(), [&](const auto& entry) { return entry.second->path() == path; });
    if (it == devices_.end()) {
        ReplyError(call, errors::DoesNotExist());
        return;
    }
    // The peripheral reference is taken before erase destroys the Device. Clearing bonded and
    // trusted keeps Export from recreating it.
    Peripheral& peripheral = it->second->peripheral();
    it->second->Withdraw(true);
    devices_.erase(it);
    peripheral.bonded = false;
    peripheral.trusted = false;
    sd_bus_reply_method_return(call, nullptr);
}

void Adapter::ClientGone(const std::string& owner) {
    // Drops the sender's filter and session, then passes the departure on to every Device, gatt_
    // and advertising_.
    filters_.erase(owner);
    SessionEnded(owner);
    for (auto& [address, device] : devices_)
        device->ClientGone(owner);
    gatt_.ClientGone(owner);
    advertising_.ClientGone(owner);
}

}  // namespace bluezsim
