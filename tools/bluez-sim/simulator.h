#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-event.h>

#include "tools/bluez-sim/errors.h"
#include "tools/bluez-sim/options.h"
#include "tools/bluez-sim/peripheral.h"

namespace bluezsim {

class Stack;

// A stand-in for BlueZ 5.66's D-Bus service on a bus of the caller's choosing, with one adapter
// (hci0) and simulated devices around it. It runs on a thread of its own; every method here may
// be called from any thread and returns once the simulator has done it.
class Simulator {
public:
    // Connects to the bus at `bus_address`, takes org.bluez and exports the adapter; throws when
    // it cannot.
    explicit Simulator(std::string bus_address, Options options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    void AddDevice(DeviceSetup setup);
    // The service's current unique name on the bus (a restart changes it).
    std::string unique_name();

    // Faults on demand.
    void RemoveAdapter();
    void AddAdapter();
    void SetPowered(bool on);         // switched elsewhere; off drops links and discovery
    void SetBlocked(bool blocked);    // rfkill: powers off, and Powered cannot be set
    void Restart();                   // the service leaves the bus and comes back
    void DropLink(uint64_t address);  // link lost (supervision timeout)
    void SetInRange(uint64_t address, bool in_range);
    // The device asks to pair on its own (a known device; the link comes up first if need be).
    void RequestPairing(uint64_t address);
    // The next `count` calls of `member` ("Connect", "ReadValue", "StartDiscovery", ...) on objects
    // whose path starts with `path_prefix` fail with `error`.
    void FailNext(std::string member, std::string path_prefix, Error error, int count = 1);
    // The next `count` calls of `member` on objects whose path starts with `path_prefix` are never
    // answered; their callers hear from the bus once the service leaves it.
    void LeaveUnanswered(std::string member, std::string path_prefix, int count = 1);
    // Connect to the device fails once with le-connection-abort-by-local.
    void AbortNextConnect(uint64_t address);
    // Reads and writes of an attribute (value or descriptor handle) get this ATT error; 0 clears it.
    void SetAttError(uint64_t address, uint16_t handle, uint8_t code);
    // The device sends one notification without a byte on a characteristic (declaration handle);
    // false when it has no link or the characteristic's notifications are off.
    bool SendEmptyNotification(uint64_t address, uint16_t characteristic);
    // The service closes a characteristic's acquired notification descriptor while the link stays
    // up; false when none is acquired.
    bool CloseNotifySocket(uint64_t address, uint16_t characteristic);

    // The devices' side.
    void SetRssi(uint64_t address, int16_t rssi);
    void SetBattery(uint64_t address, uint8_t level, bool charging);
    // The name the device advertises from now on; announced at once when the service knows it.
    void SetName(uint64_t address, std::string name);
    // A device the service knows advertises `count` 128-bit service UUIDs, announced in one signal.
    void SetUuidCount(uint64_t address, size_t count);
    // A notification stream's rate and size (characteristic declaration handle).
    void SetStream(uint64_t address, uint16_t characteristic, double rate_hz, size_t size);

    // A remote device at `address` opens a link to the registered profile of `uuid` (as the client
    // gave it): the remote end of the link, the caller's to close, or -1 without such a profile.
    int ConnectProfile(const std::string& uuid, uint64_t address);

    // What happened, for tests.
    bool Connected(uint64_t address);
    bool Known(uint64_t address);
    // Some client's discovery session runs; with duplicate data asked for by one of them.
    bool Discovering();
    bool DuplicateData();
    bool Bonded(uint64_t address);
    // The device is pairing: a Pair call waits for its answer, or the device asked on its own.
    bool Pairing(uint64_t address);
    // The default agent's capability; empty without a default agent.
    std::string DefaultAgentCapability();
    uint64_t NotificationsSent(uint64_t address, uint16_t characteristic);
    // Calls taken so far that LeaveUnanswered left without an answer.
    uint64_t CallsLeftUnanswered();
    std::vector<std::vector<uint8_t>> Writes(uint64_t address, uint16_t handle);
    // The profiles registered now.
    std::vector<std::string> ProfileUuids();
    // The service record a profile was registered with (BlueZ's XML); empty without one.
    std::string ProfileRecord(const std::string& uuid);

    // What is advertised: a line per advertisement registered now, and every registration's line
    // so far, restarts included ("advertising PATH: broadcast manufacturer=004c:0215...").
    std::vector<std::string> Advertisements();
    std::vector<std::string> AdvertisingLog();

    // Registered GATT applications, with the simulated devices as their remote clients. Each
    // request names a characteristic of the first application by UUID ("2a19" or in full) and is
    // false when there is none; what comes back is recorded in GattLog as it arrives.
    bool GattRegistered();
    bool GattRead(uint64_t client, std::string uuid, uint16_t offset = 0);
    bool GattReadDescriptor(uint64_t client, std::string uuid, std::string descriptor);
    bool GattWrite(uint64_t client, std::string uuid, std::vector<uint8_t> value, uint16_t offset = 0,
                   bool with_response = true);
    bool GattWriteLong(uint64_t client, std::string uuid, std::vector<uint8_t> value);
    bool GattSubscribe(uint64_t client, std::string uuid, bool on);
    void GattDisconnect(uint64_t client);
    std::vector<std::string> GattLog();
    size_t GattLogLines();
    uint64_t GattNotifications();

private:
    // Runs `work` on the simulator's thread and waits for it; its exception comes back here.
    void Do(std::function<void(Stack&)> work);
    void Run(std::string bus_address, Options options, std::promise<void> started);
    void Post(std::function<void()> work);

    int wake_fd_ = -1;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
    sd_event* event_ = nullptr;  // both used on the simulator's thread only
    Stack* stack_ = nullptr;
};

}  // namespace bluezsim
