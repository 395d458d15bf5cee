/*
 * Implements the engine's command entry, time advance and device bookkeeping. Execute records each
 * frame, takes at most one armed fault for it, dispatches by command identifier to a handler, and
 * routes the packets produced along the way through Sink into either the ready or the held part of
 * the outbox. Tick releases held output due by now, runs due timers in time order, then flushes
 * procedures and emits scan responses and streams. Entry points that take a time refresh now_ and
 * often floor_, so Schedule never places a timer before a delayed response is due. Connections
 * live in slots indexed by handle, and a serial number tells a reused slot apart from the link a
 * timer was scheduled for.
 */
#include "tools/bled112-sim/engine.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/packet_writer.h"

namespace bled112sim {

Engine::Engine(uint64_t address, uint8_t max_connections)
    : address_(address), max_connections_(max_connections), connections_(max_connections) {}

void Engine::Execute(const Frame& frame, Time now) {
    now_ = now;
    // floor_ falls back to now for each command, so a delay fault on an earlier command does not
    // push back timers set by this one.
    floor_ = now;
    ++changes_;
    // Only the latest kRecordLimit commands are kept; the oldest is dropped first.
    if (commands_.size() == kRecordLimit) commands_.pop_front();
    commands_.push_back({now, frame.id, {frame.payload.begin(), frame.payload.end()}});

    fault_ = faults_.Take(frame.id);
    // A protocol-error fault replaces the whole command: no handler runs, so the command has no
    // effect and gets no response.
    if (fault_ && fault_->kind == ResponseFault::Kind::kProtocolError) {
        SendProtocolError(fault_->reason);
        fault_.reset();
        return;
    }
    // Under a delay fault, both the response and any timers the handler schedules are held back.
    // Example: a delay of 200 ms at t=1.0 s puts the response and all timers the command schedules
    // at 1.2 s or later. Meanwhile Busy keeps the next command waiting in the parser.
    if (fault_ && fault_->kind == ResponseFault::Kind::kDelay) {
        floor_ = now + fault_->delay;
        outbox_.Hold(floor_);
        holding_command_ = true;
    }
    ParamReader in(frame.payload);
    // Event frames from the host and unknown identifiers both get kCommandNotRecognised. Because
    // this goes through Sink, it is held back as well when the command's response is delayed.
    if (frame.event || !Dispatch(frame.id, in)) SendProtocolError(bgapi::kCommandNotRecognised);
    // The hold flag and the fault are cleared here, so packets produced later by Tick go to the
    // ready buffer and are unaffected by this command's fault.
    holding_command_ = false;
    fault_.reset();
    FlushProcedures(now);
}

// Returns false only for an identifier not listed here. Parameter errors are reported by the
// handlers themselves through Malformed.
bool Engine::Dispatch(uint16_t id, ParamReader& in) {
    using namespace bgapi;
    switch (id) {
    case kSystemHello:
        SystemHello(in);
        break;
    case kSystemAddressGet:
        SystemAddressGet(in);
        break;
    case kSystemGetConnections:
        SystemGetConnections(in);
        break;
    case kSystemGetInfo:
        SystemGetInfo(in);
        break;
    case kConnectionDisconnect:
        ConnectionDisconnect(in);
        break;
    case kConnectionGetRssi:
        ConnectionGetRssi(in);
        break;
    case kConnectionUpdate:
        ConnectionUpdate(in);
        break;
    case kAttclientReadByGroupType:
        AttReadByGroupType(in);
        break;
    case kAttclientReadByType:
        AttReadByType(in);
        break;
    case kAttclientFindInformation:
        AttFindInformation(in);
        break;
    case kAttclientReadByHandle:
        AttReadByHandle(in);
        break;
    case kAttclientAttributeWrite:
        AttAttributeWrite(in);
        break;
    case kAttclientWriteCommand:
        AttWriteCommand(in);
        break;
    case kAttclientIndicateConfirm:
        AttIndicateConfirm(in);
        break;
    case kAttclientReadLong:
        AttReadLong(in);
        break;
    case kAttclientPrepareWrite:
        AttPrepareWrite(in);
        break;
    case kAttclientExecuteWrite:
        AttExecuteWrite(in);
        break;
    case kSmEncryptStart:
        SmEncryptStart(in);
        break;
    case kSmSetBondableMode:
        SmSetBondableMode(in);
        break;
    case kSmDeleteBonding:
        SmDeleteBonding(in);
        break;
    case kSmSetParameters:
        SmSetParameters(in);
        break;
    case kSmPasskeyEntry:
        SmPasskeyEntry(in);
        break;
    case kSmSetOobData:
        SmSetOobData(in);
        break;
    case kGapSetMode:
        GapSetMode(in);
        break;
    case kGapDiscover:
        GapDiscover(in);
        break;
    case kGapConnectDirect:
        GapConnectDirect(in);
        break;
    case kGapEndProcedure:
        GapEndProcedure(in);
        break;
    case kGapSetScanParameters:
        GapSetScanParameters(in);
        break;
    case kGapSetAdvParameters:
        GapSetAdvParameters(in);
        break;
    case kGapSetAdvData:
        GapSetAdvData(in);
        break;
    default:
        return false;
    }
    return true;
}

// The command parser rejects a command whose parameters do not fit its layout.
void Engine::Malformed() {
    SendProtocolError(bgapi::kInvalidParameter);
}

// The packet goes through Sink, so a protocol error raised while a response is delayed is held
// back with that response.
void Engine::SendProtocolError(uint16_t reason) {
    PacketWriter(Sink(), true, bgapi::kEvtSystemProtocolError).U16(reason);
    ++changes_;
}

std::vector<uint8_t>& Engine::Sink() {
    return holding_command_ ? outbox_.Held() : outbox_.Ready();
}

// Closed when no host is attached or when 16 KiB are waiting. NextDeadline uses this to avoid
// scheduling immediate stream output that could not be taken.
bool Engine::SinkOpen() const {
    return host_attached_ && outbox_.Backlog() < kBacklogLimit;
}

// kLose drops only the response; events the same command produces still go out. kResize truncates
// or zero-pads to the requested length, capped at kMaxPayload. Example: a length of 5 with a
// 3-byte payload gives those 3 bytes plus two zeros, and a length of 1 gives only the first byte.
void Engine::Respond(uint16_t id, std::span<const uint8_t> payload) {
    if (fault_ && fault_->kind == ResponseFault::Kind::kLose) return;
    PacketWriter packet(Sink(), false, id);
    if (fault_ && fault_->kind == ResponseFault::Kind::kResize) {
        const size_t length = std::min(fault_->length, bgapi::kMaxPayload);
        const size_t kept = std::min(length, payload.size());
        packet.Bytes(payload.first(kept));
        for (size_t i = kept; i < length; ++i)
            packet.U8(0);
    } else {
        packet.Bytes(payload);
    }
}

// The result is written little-endian. Example: 0x0181 becomes {0x81, 0x01}.
void Engine::RespondResult(uint16_t id, uint16_t result) {
    const uint8_t payload[] = {static_cast<uint8_t>(result), static_cast<uint8_t>(result >> 8)};
    Respond(id, payload);
}

void Engine::RespondConnection(uint16_t id, uint8_t connection, uint16_t result) {
    const uint8_t payload[] = {connection, static_cast<uint8_t>(result), static_cast<uint8_t>(result >> 8)};
    Respond(id, payload);
}

// Example: with now_ at 1.0 s, floor_ at 1.2 s and a 20 ms delay, the timer lands at 1.2 s, not
// 1.02 s.
void Engine::Schedule(std::chrono::milliseconds delay, std::function<void()> action) {
    timers_.emplace(std::max(now_ + delay, floor_), std::move(action));
}

// Held output due by now is released before timers run, so it stays ahead of packets the timers
// produce. Each timer is removed before it runs, so it may schedule new ones. A new timer already
// due runs in the same loop, because begin() is read again.
void Engine::Tick(Time now) {
    now_ = now;
    floor_ = now;
    outbox_.Release(now);
    while (!timers_.empty() && timers_.begin()->first <= now) {
        auto action = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        action();
        ++changes_;
    }
    FlushProcedures(now);
    EmitScanResponses(now);
    EmitStreams(now);
}

// Returns Time::max when nothing is pending. It returns now_ when a changed stream can be sent at
// once. Disconnected devices count only while scanning, for their next advertisement.
Engine::Time Engine::NextDeadline() const {
    Time deadline = Time::max();
    if (auto held = outbox_.HeldUntil()) deadline = std::min(deadline, *held);
    if (!timers_.empty()) deadline = std::min(deadline, timers_.begin()->first);
    for (const auto& link : connections_) {
        if (link && link->procedure_running) deadline = std::min(deadline, link->procedure_due);
    }
    for (const auto& device : devices_) {
        if (device->connection < 0) {
            if (scanning_) deadline = std::min(deadline, device->next_advertising);
            continue;
        }
        for (const Stream& stream : device->streams) {
            if (!stream.notify && !stream.indicate) continue;
            if (stream.changed && SinkOpen()) deadline = std::min(deadline, now_);
            if (stream.period.count() > 0) deadline = std::min(deadline, stream.next);
        }
    }
    return deadline;
}

// Devices stay in the world but lose their links, subscriptions and pending confirmations. bonds_
// is left untouched, and scan, advertising and security settings return to their starting values.
void Engine::PowerOff(Time now) {
    now_ = now;
    for (auto& link : connections_) {
        if (link && link->device) link->device->connection = -1;
        link.reset();
    }
    for (auto& device : devices_) {
        for (Stream& stream : device->streams) {
            stream.notify = stream.indicate = stream.changed = stream.awaiting_confirm = false;
        }
    }
    scanning_ = false;
    active_scan_ = true;
    connecting_.reset();
    advertising_ = {};
    bondable_ = false;
    io_capabilities_ = 3;
    timers_.clear();
    outbox_.Clear();
    host_attached_ = false;
    ++changes_;
}

// The object is non-const here, so casting the const overload's result back is well-defined.
Peripheral* Engine::FindDevice(uint64_t address) {
    return const_cast<Peripheral*>(std::as_const(*this).FindDevice(address));
}

const Peripheral* Engine::FindDevice(uint64_t address) const {
    for (const auto& device : devices_) {
        if (device->config.address == address) return device.get();
    }
    return nullptr;
}

Peripheral& Engine::RequireDevice(uint64_t address) {
    Peripheral* device = FindDevice(address);
    if (device == nullptr) throw std::invalid_argument("no simulated device with that address");
    return *device;
}

// A slot counts only if it is filled and marked open; a link still being set up gives nullptr.
Connection* Engine::OpenConnection(uint8_t handle) {
    if (handle >= connections_.size() || !connections_[handle] || !connections_[handle]->open) return nullptr;
    return &*connections_[handle];
}

// The serial must match and the open flag is ignored, so a timer can tell that its link still
// exists even while it is not open yet.
Connection* Engine::Live(uint8_t handle, uint32_t serial) {
    if (handle >= connections_.size() || !connections_[handle]) return nullptr;
    return connections_[handle]->serial == serial ? &*connections_[handle] : nullptr;
}

std::optional<uint8_t> Engine::FreeSlot() const {
    for (size_t i = 0; i < connections_.size(); ++i) {
        if (!connections_[i]) return static_cast<uint8_t>(i);
    }
    return std::nullopt;
}

// Returns the bond's index in bonds_, or 0xFF when the address has no bond. Empty entries never
// compare equal to an address.
uint8_t Engine::BondOf(uint64_t address) const {
    for (size_t i = 0; i < bonds_.size(); ++i) {
        if (bonds_[i] == address) return static_cast<uint8_t>(i);
    }
    return 0xFF;
}

// A duplicate address or a non-positive advertising interval throws before anything is changed.
void Engine::AddDevice(DeviceConfig config, Time now) {
    now_ = now;
    if (FindDevice(config.address) != nullptr) throw std::invalid_argument("a device with that address exists");
    if (config.advertising_interval.count() <= 0) throw std::invalid_argument("advertising interval must be positive");
    auto device = std::make_unique<Peripheral>();
    device->config = std::move(config);
    for (const simdevices::Stream& stream : device->config.streams)
        device->streams.push_back(MakeStream(*device, stream));
    // First advertisements are staggered by insertion order. Example: with two devices present,
    // the third advertises first at now plus 4 ms.
    device->next_advertising = now + std::chrono::milliseconds(2 + devices_.size());
    UpdateStatusValues(*device);
    devices_.push_back(std::move(device));
    ++changes_;
    // If a connection attempt is already waiting for this address, it completes kLinkDelay after
    // the device appears. The serial stops the completion if that attempt has ended by then.
    if (connecting_) {
        const uint8_t handle = *connecting_;
        if (connections_[handle]->address == devices_.back()->config.address) {
            const uint32_t serial = connections_[handle]->serial;
            Schedule(kLinkDelay, [this, handle, serial] { TryCompleteConnect(handle, serial); });
        }
    }
}

// The lost link's events go straight to the ready buffer, outside any command's hold, with a
// supervision time-out as the reason. The device is erased only after CloseLink has used it.
void Engine::RemoveDevice(uint64_t address, Time now) {
    now_ = now;
    floor_ = now;
    Peripheral& device = RequireDevice(address);
    if (device.connection >= 0) {
        CloseLink(static_cast<uint8_t>(device.connection), bgapi::kConnectionTimeout, outbox_.Ready());
    }
    std::erase_if(devices_, [&](const auto& d) { return d.get() == &device; });
    ++changes_;
}

bool Engine::DisconnectDevice(uint64_t address, uint16_t reason, Time now) {
    now_ = now;
    floor_ = now;
    Peripheral& device = RequireDevice(address);
    if (device.connection < 0) return false;
    CloseLink(static_cast<uint8_t>(device.connection), reason, outbox_.Ready());
    return true;
}

// Throws if the device already has a link or every slot is taken. Each new link takes a fresh
// serial.
uint8_t Engine::ConnectUnsolicited(uint64_t address, Time now) {
    now_ = now;
    floor_ = now;
    Peripheral& device = RequireDevice(address);
    if (device.connection >= 0) throw std::logic_error("the device is connected already");
    const auto slot = FreeSlot();
    if (!slot) throw std::runtime_error("no free connection on the dongle");
    Connection& link = connections_[*slot].emplace();
    link.serial = next_serial_++;
    link.address = address;
    link.address_type = device.config.address_type;
    link.parameters = device.config.requested_parameters;
    OpenLink(*slot, device);
    return *slot;
}

// Returns 0 for an unknown device or characteristic rather than throwing.
uint64_t Engine::NotificationsSent(uint64_t address, uint16_t characteristic) const {
    const Peripheral* device = FindDevice(address);
    if (device == nullptr) return 0;
    for (const Stream& stream : device->streams) {
        if (stream.config.characteristic == characteristic) return stream.sent;
    }
    return 0;
}

std::optional<uint8_t> Engine::ConnectionOf(uint64_t address) const {
    const Peripheral* device = FindDevice(address);
    if (device == nullptr || device->connection < 0) return std::nullopt;
    return static_cast<uint8_t>(device->connection);
}

}  // namespace bled112sim
