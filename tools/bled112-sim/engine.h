/*
 * Declares the engine that holds all simulated BGAPI state: the peripheral list, a fixed table of
 * connection slots, scan, advertising and security settings, a time-ordered timer map, bounded
 * command, write and advertising records, a fault plan and the outbox. Command handlers are
 * private and reach the host through Sink and the Respond helpers, so hold-back and response
 * faults apply in one place. Entry points that take a Time must get the current time, since
 * Schedule and floor_ measure from it.
 */
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tools/bled112-sim/connection.h"
#include "tools/bled112-sim/device_config.h"
#include "tools/bled112-sim/faults.h"
#include "tools/bled112-sim/frame_parser.h"
#include "tools/bled112-sim/outbox.h"
#include "tools/bled112-sim/param_reader.h"
#include "tools/bled112-sim/peripheral.h"
#include "tools/bled112-sim/records.h"

namespace bled112sim {

// The dongle's side of BGAPI and the radio world around it, without any I/O or locking: commands
// go in through Execute, time advances through Tick, and every packet for the host lands in the
// outbox. The Dongle drives it from its thread.
class Engine {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    // The connection table gets max_connections empty slots, and its size never changes
    // afterwards.
    Engine(uint64_t address, uint8_t max_connections);

    void Execute(const Frame& frame, Time now);
    // A late response is still held back; the next command must wait for it.
    bool Busy() const { return outbox_.Holding(); }
    // It must be called with times that do not go backwards, because due timers and releases are
    // compared against now.
    void Tick(Time now);
    // The Dongle sleeps until this time; Time::max means nothing is due.
    Time NextDeadline() const;
    Outbox& outbox() { return outbox_; }
    const Outbox& outbox() const { return outbox_; }
    // While false, SinkOpen is false, so stream output is not scheduled for an absent host.
    void SetHostAttached(bool attached) { host_attached_ = attached; }
    // The dongle lost power: links, procedures and settings are gone; bonds stay (they are in flash).
    void PowerOff(Time now);
    // This is a monotonic counter of state changes. Its value carries no meaning; only a
    // difference between two readings does.
    uint64_t changes() const { return changes_; }

    void AddDevice(DeviceConfig config, Time now);
    void RemoveDevice(uint64_t address, Time now);
    void ConfigureStream(uint64_t address, const simdevices::Stream& config, Time now);
    void SetBatteryLevel(uint64_t address, uint8_t level, Time now);
    void SetCharging(uint64_t address, bool charging, Time now);
    bool SendEmptyNotification(uint64_t address, uint16_t characteristic, Time now);
    bool DisconnectDevice(uint64_t address, uint16_t reason, Time now);
    uint8_t ConnectUnsolicited(uint64_t address, Time now);
    void SetAttDelay(std::chrono::milliseconds delay) { att_delay_ = delay; }
    // The fault waits in the plan until a command with a matching identifier takes it.
    void ArmFault(const ResponseFault& fault) { faults_.Arm(fault); }
    void SendProtocolError(uint16_t reason);

    const std::deque<CommandRecord>& commands() const { return commands_; }
    const std::deque<WriteRecord>& writes() const { return writes_; }
    const std::deque<AdvertisedRecord>& advertised() const { return advertised_; }
    uint64_t NotificationsSent(uint64_t address, uint16_t characteristic) const;
    std::optional<uint8_t> ConnectionOf(uint64_t address) const;
    const AdvertisingState& advertising() const { return advertising_; }
    bool Scanning() const { return scanning_; }

private:
    // This is the backlog in bytes at which SinkOpen reports the host as not taking output.
    static constexpr size_t kBacklogLimit = 16 * 1024;
    // Each record deque is trimmed to this many entries, oldest first.
    static constexpr size_t kRecordLimit = 10000;
    // This is the number of bond slots. BondOf returns an index below it, or 0xFF when there is no
    // bond.
    static constexpr size_t kMaxBonds = 8;
    static constexpr size_t kMaxPreparedWrites = 32;
    // This is the time from a device appearing to its pending connection completing.
    static constexpr std::chrono::milliseconds kLinkDelay{20};

    bool Dispatch(uint16_t id, ParamReader& in);
    void Malformed();

    // Where packets of the command being executed go (held back when its response is late).
    std::vector<uint8_t>& Sink();
    bool SinkOpen() const;
    void Respond(uint16_t id, std::span<const uint8_t> payload);
    void RespondResult(uint16_t id, uint16_t result);
    void RespondConnection(uint16_t id, uint8_t connection, uint16_t result);
    // A timer never lands before floor_, so while a response is delayed, the effects of its
    // command come after it.
    void Schedule(std::chrono::milliseconds delay, std::function<void()> action);

    Peripheral* FindDevice(uint64_t address);
    const Peripheral* FindDevice(uint64_t address) const;
    Peripheral& RequireDevice(uint64_t address);
    Connection* OpenConnection(uint8_t handle);
    // Returns the slot's link only if its serial still matches, so a stale timer finds nothing in
    // a reused slot.
    Connection* Live(uint8_t handle, uint32_t serial);
    std::optional<uint8_t> FreeSlot() const;
    uint8_t BondOf(uint64_t address) const;

    // system
    void SystemHello(ParamReader& in);
    void SystemAddressGet(ParamReader& in);
    void SystemGetConnections(ParamReader& in);
    void SystemGetInfo(ParamReader& in);

    // gap
    void GapSetMode(ParamReader& in);
    void GapDiscover(ParamReader& in);
    void GapConnectDirect(ParamReader& in);
    void GapEndProcedure(ParamReader& in);
    void GapSetScanParameters(ParamReader& in);
    void GapSetAdvParameters(ParamReader& in);
    void GapSetAdvData(ParamReader& in);
    void TryCompleteConnect(uint8_t handle, uint32_t serial);
    void EmitScanResponses(Time now);
    bool Visible(const Peripheral& device) const;

    // connection
    void ConnectionDisconnect(ParamReader& in);
    void ConnectionGetRssi(ParamReader& in);
    void ConnectionUpdate(ParamReader& in);
    void OpenLink(uint8_t handle, Peripheral& device);
    // The sink is passed in explicitly. Callers from outside a command pass the ready buffer, so
    // the disconnect is not caught in a hold.
    void CloseLink(uint8_t handle, uint16_t reason, std::vector<uint8_t>& sink);
    void SendStatus(const Connection& link, uint8_t handle, uint8_t flags);
    static bool ValidLinkParameters(uint16_t interval_min, uint16_t interval_max, uint16_t timeout, uint16_t latency);

    // attclient
    void AttReadByGroupType(ParamReader& in);
    void AttReadByType(ParamReader& in);
    void AttFindInformation(ParamReader& in);
    void AttReadByHandle(ParamReader& in);
    void AttReadLong(ParamReader& in);
    void AttAttributeWrite(ParamReader& in);
    void AttWriteCommand(ParamReader& in);
    void AttIndicateConfirm(ParamReader& in);
    void AttPrepareWrite(ParamReader& in);
    void AttExecuteWrite(ParamReader& in);
    Connection* BeginProcedure(uint16_t id, uint8_t handle);
    void StartProcedure(Connection& link);
    void FlushProcedures(Time now);
    uint16_t CheckWrite(const Peripheral& device, uint16_t handle, std::span<const uint8_t> value) const;
    void ApplyWrite(Peripheral& device, uint16_t handle, std::span<const uint8_t> value, WriteKind kind);
    uint16_t CommitPrepared(Connection& link);

    // sm
    void SmEncryptStart(ParamReader& in);
    void SmSetBondableMode(ParamReader& in);
    void SmDeleteBonding(ParamReader& in);
    void SmSetParameters(ParamReader& in);
    void SmPasskeyEntry(ParamReader& in);
    void SmSetOobData(ParamReader& in);
    void FinishPairing(uint8_t handle, uint32_t serial);
    void FailPairing(uint8_t handle, uint32_t serial, uint16_t reason);

    // streams
    Stream MakeStream(const Peripheral& device, const simdevices::Stream& config) const;
    void UpdateStatusValues(Peripheral& device);
    void ConfigureFromClient(Peripheral& device, uint16_t handle, std::span<const uint8_t> value);
    void EmitStreams(Time now);
    void SendValue(uint8_t handle, Stream& stream);

    const uint64_t address_;
    const uint8_t max_connections_;
    std::vector<std::unique_ptr<Peripheral>> devices_;
    // The index is the connection handle; an empty optional marks a free slot.
    std::vector<std::optional<Connection>> connections_;
    // Serial numbers start at 1 and only grow, so each link a slot holds gets a number of its own.
    uint32_t next_serial_ = 1;

    bool scanning_ = false;
    uint8_t discover_mode_ = 0;
    bool active_scan_ = true;
    // This is the handle of the slot whose connection attempt is waiting for its device.
    std::optional<uint8_t> connecting_;
    AdvertisingState advertising_;

    bool bondable_ = false;
    uint8_t io_capabilities_ = 3;
    // The bond index is the position in this array; bonds survive PowerOff.
    std::array<std::optional<uint64_t>, kMaxBonds> bonds_{};

    // This is a multimap, so several timers may share a time. Those run in insertion order.
    std::multimap<Time, std::function<void()>> timers_;
    std::deque<CommandRecord> commands_;
    std::deque<WriteRecord> writes_;
    std::deque<AdvertisedRecord> advertised_;
    FaultPlan faults_;
    std::optional<ResponseFault> fault_;  // the one applying to the command being executed
    std::chrono::milliseconds att_delay_{0};

    Outbox outbox_;
    // While set, Sink returns the held buffer instead of the ready one.
    bool holding_command_ = false;
    bool host_attached_ = false;
    uint64_t changes_ = 0;
    // now_ is the time of the latest entry point. Schedule measures delays from it and
    // NextDeadline uses it for output that is due at once.
    Time now_{};
    Time floor_{};  // nothing the current command causes may reach the host before this
};

}  // namespace bled112sim
