#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/device_config.h"
#include "tools/bled112-sim/engine.h"
#include "tools/bled112-sim/faults.h"
#include "tools/bled112-sim/frame_parser.h"
#include "tools/bled112-sim/pty_port.h"
#include "tools/bled112-sim/records.h"

namespace bled112sim {

struct DongleOptions {
    std::string link_path{};            // a stable path (symbolic link) for the port; empty: none
    uint64_t address = 0x00078012A0B1;  // the dongle's own Bluetooth address
    uint8_t max_connections = 3;
};

// A simulated BLED112 on a pseudo-terminal, with the peripherals around it. It runs on a thread
// of its own from construction to destruction; every member may be called from any thread.
// Members that name a device throw std::invalid_argument when there is none with that address.
class Dongle {
public:
    using Clock = std::chrono::steady_clock;

    explicit Dongle(DongleOptions options = {});
    ~Dongle();
    Dongle(const Dongle&) = delete;
    Dongle& operator=(const Dongle&) = delete;

    // The path the host opens as its serial port.
    std::string port_path() const;

    void AddDevice(DeviceConfig device);
    // The device goes out of range: it stops advertising and its link is lost (supervision time-out).
    void RemoveDevice(uint64_t address);
    // Replaces the stream of config.characteristic (or adds one).
    void ConfigureStream(uint64_t address, const simdevices::Stream& config);
    void SetBatteryLevel(uint64_t address, uint8_t level);
    void SetCharging(uint64_t address, bool charging);
    // The device sends one notification without a byte on a characteristic (declaration handle);
    // false when it has no link, the characteristic's notifications are off or the host reads nothing.
    bool SendEmptyNotification(uint64_t address, uint16_t characteristic);
    // The peripheral ends its link; false when it had none.
    bool DisconnectDevice(uint64_t address, uint16_t reason = bgapi::kRemoteUserTerminated);
    // The peripheral connects without the host asking; returns the connection handle.
    uint8_t ConnectUnsolicited(uint64_t address);
    // How long an attclient procedure takes from its response to its events (0 by default).
    void SetAttDelay(std::chrono::milliseconds delay);

    std::vector<CommandRecord> Commands() const;
    std::vector<WriteRecord> Writes() const;
    // Each advertising data the host set, in order.
    std::vector<AdvertisedRecord> Advertised() const;
    uint64_t NotificationsSent(uint64_t address, uint16_t characteristic) const;
    std::optional<uint8_t> ConnectionOf(uint64_t address) const;
    AdvertisingState Advertising() const;
    bool Scanning() const;
    // Waits until `condition` holds, re-checking whenever the simulation changes. The condition may
    // call this object's members.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

    // Faults for the next command with that identifier (or any); each is used once.
    void LoseNextResponse(uint16_t command = kAnyCommand);
    void DelayNextResponse(std::chrono::milliseconds delay, uint16_t command = kAnyCommand);
    void ProtocolErrorOnNext(uint16_t reason, uint16_t command = kAnyCommand);
    void ResizeNextResponse(size_t length, uint16_t command = kAnyCommand);
    // The attclient procedure the command starts never completes: the event that would end it is
    // left out, the link stays up.
    void LeaveProcedureIncomplete(uint16_t command = kAnyCommand);
    // The procedure is answered, then its link ends with `reason` before the procedure completes,
    // and no completion event ever comes.
    void DropLinkDuringProcedure(uint16_t reason, uint16_t command = kAnyCommand);
    // A system protocol_error event now.
    void SendProtocolError(uint16_t reason);
    // Output in writes of at most `bytes`, `pause` apart, so the host reads packets in pieces; 0: off.
    void SplitWrites(size_t bytes, std::chrono::microseconds pause = std::chrono::milliseconds(5));
    // Output collected for `window` and written at once, many packets in one read; 0: off.
    void CoalesceWrites(std::chrono::milliseconds window);
    // The dongle hangs for `duration`: it reads no command, sends nothing and its radio stands still,
    // as if its firmware stopped; then it carries on where it stopped, with the host's commands
    // that waited meanwhile. A stall during a stall ends at the later of the two ends.
    void Stall(std::chrono::milliseconds duration);
    // Pulls the dongle out: the host's reads end and the dongle forgets everything but its bonds.
    void Unplug();
    // Plugs it back in on a new pseudo-terminal (at the same link path when one was given).
    void Replug();

private:
    using Time = Clock::time_point;
    static constexpr std::chrono::seconds kCommandTimeout{1};

    void Run();
    // Sleeps through a stall; false when there is none (left).
    bool SleepThroughStall(std::unique_lock<std::mutex>& lock);
    void Service(Time now);
    void UpdateHost(bool attached);
    void ReadHost();
    void ExecuteFrames(Time now);
    void WriteHost(Time now);
    bool WriteWanted(Time now) const;
    Time Deadline(Time now) const;
    void Wake() const;
    void Arm(const ResponseFault& fault);

    const DongleOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Engine engine_;
    FrameParser parser_;
    std::unique_ptr<PtyPort> port_;
    std::string path_;
    bool attached_ = false;
    bool recheck_host_ = true;
    std::optional<Time> partial_since_;
    size_t split_bytes_ = 0;
    std::chrono::microseconds split_pause_{0};
    std::chrono::milliseconds coalesce_{0};
    Time next_write_{};
    std::optional<Time> pending_since_;
    uint64_t notified_ = 0;
    std::optional<Time> stalled_until_;
    bool stopping_ = false;
    int wake_ = -1;
    std::thread thread_;
};

}  // namespace bled112sim
