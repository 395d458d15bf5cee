/*
 * Collects every event a CzorBled112Device raises into one Recorded record guarded by a mutex, and
 * wakes waiters through a condition variable after each addition. The constructor hooks eight
 * handlers to this object and the destructor removes it as a subscriber. The recorder holds a
 * reference to the device, so it must be destroyed before the device. Handlers run on whichever
 * thread raises them, often the reader thread. Tests either take a locked copy through Snapshot or
 * block in WaitFor until a condition on the record holds or the deadline passes.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "drivers/bled112/bled112_device.h"
#include "tests/support/deadline.h"

namespace zorBluetooth {

// Records everything a device object raises, from whichever thread raises it, so that a test can
// wait for what it expects.
class DeviceRecorder {
public:
    struct Value {
        std::uint8_t connection;
        std::uint16_t handle;
        std::uint8_t type;
        std::vector<std::uint8_t> bytes;
    };
    struct Status {
        std::uint8_t connection;
        std::uint64_t address;
        std::int32_t addressType;
        std::uint8_t bonding;
        std::uint16_t interval;
        std::uint8_t flags;
        std::uint16_t latency;
        std::uint16_t timeout;
    };
    struct Scan {
        std::uint64_t address;
        std::int32_t addressType;
        std::uint8_t bond;
        std::vector<std::uint8_t> data;
        std::uint8_t packetType;
        std::int8_t rssi;
    };
    // Each vector keeps its events in the order the device raised them.
    struct Recorded {
        std::vector<Value> values;
        std::vector<Status> statuses;
        std::vector<Scan> scans;
        std::vector<std::uint8_t> disconnected;
        std::vector<std::pair<std::uint8_t, std::int32_t>> bondingFailures;
        std::vector<std::pair<std::uint8_t, std::uint32_t>> passkeys;
        std::vector<std::uint8_t> passkeyRequests;
        std::vector<std::int32_t> portDisconnects;
    };

    // Each handler is hooked to this object, so the destructor's single RemoveSubscriber call
    // unhooks all eight.
    explicit DeviceRecorder(CzorBled112Device& device) : device_(device) {
        device.AttClientValueEventHandler.Hook(this, &DeviceRecorder::OnValue);
        device.ConStatusEventHandler.Hook(this, &DeviceRecorder::OnStatus);
        device.ConDisconnectEventHandler.Hook(this, &DeviceRecorder::OnDisconnected);
        device.GapScanResponseEventHandler.Hook(this, &DeviceRecorder::OnScan);
        device.SmBondingFailEventHandler.Hook(this, &DeviceRecorder::OnBondingFail);
        device.SmPasskeyDisplayEventHandler.Hook(this, &DeviceRecorder::OnPasskey);
        device.SmPasskeyRequestEventHandler.Hook(this, &DeviceRecorder::OnPasskeyRequest);
        device.OnDisconnect.Hook(this, &DeviceRecorder::OnPortDisconnect);
    }
    ~DeviceRecorder() { device_.RemoveSubscriber(this); }

    // Runs on the reader thread for every value, after it is recorded.
    std::function<void(CzorBled112Device&, const Value&)> onValue;

    // Returns a copy taken under the lock, so the test can look it over while other threads keep
    // recording.
    Recorded Snapshot() {
        std::lock_guard lock(mutex_);
        return recorded_;
    }

    // Waits until `condition` holds for what was recorded; false after `timeout`.
    bool WaitFor(const std::function<bool(const Recorded&)>& condition,
                 std::chrono::milliseconds timeout = testsupport::kDeadline) {
        std::unique_lock lock(mutex_);
        // The condition is checked under the lock before the first wait and again after each wake.
        // A condition that already holds returns true at once.
        return changed_.wait_for(lock, timeout, [&] { return condition(recorded_); });
    }

private:
    // The change is applied under the lock. Waiters are notified only after the lock is released,
    // so they do not wake just to block on the mutex.
    template <typename F>
    void Record(F&& change) {
        {
            std::lock_guard lock(mutex_);
            change(recorded_);
        }
        changed_.notify_all();
    }

    void OnValue(CzorBled112Device* device, std::uint8_t connection, std::uint16_t handle, std::uint8_t type,
                 std::span<const std::uint8_t> value) {
        // The span does not own its bytes, so they are copied out before recording.
        const Value recorded{connection, handle, type, {value.begin(), value.end()}};
        Record([&](Recorded& r) { r.values.push_back(recorded); });
        // onValue is called with the mutex released. The callback can therefore issue commands
        // whose own events get recorded meanwhile without waiting on this lock.
        if (onValue) onValue(*device, recorded);
    }
    void OnStatus(CzorBled112Device*, std::uint8_t connection, std::uint64_t address, std::int32_t addressType,
                  std::uint8_t bonding, std::uint16_t interval, std::uint8_t flags, std::uint16_t latency,
                  std::uint16_t timeout) {
        Record([&](Recorded& r) {
            r.statuses.push_back({connection, address, addressType, bonding, interval, flags, latency, timeout});
        });
    }
    void OnDisconnected(CzorBled112Device*, std::uint8_t connection) {
        Record([&](Recorded& r) { r.disconnected.push_back(connection); });
    }
    void OnScan(CzorBled112Device*, std::uint64_t address, std::int32_t addressType, std::uint8_t bond,
                std::span<const std::uint8_t> data, std::uint8_t packetType, std::int8_t rssi) {
        Record([&](Recorded& r) {
            r.scans.push_back({address, addressType, bond, {data.begin(), data.end()}, packetType, rssi});
        });
    }
    void OnBondingFail(CzorBled112Device*, std::uint8_t connection, std::int32_t code) {
        Record([&](Recorded& r) { r.bondingFailures.emplace_back(connection, code); });
    }
    void OnPasskey(CzorBled112Device*, std::uint8_t connection, std::uint32_t passkey) {
        Record([&](Recorded& r) { r.passkeys.emplace_back(connection, passkey); });
    }
    void OnPasskeyRequest(CzorBled112Device*, std::uint8_t connection) {
        Record([&](Recorded& r) { r.passkeyRequests.push_back(connection); });
    }
    // The reason is whatever the port reports: Close's argument, or the code that ended the line.
    void OnPortDisconnect(CzorBled112Port*, std::int32_t reason) {
        Record([&](Recorded& r) { r.portDisconnects.push_back(reason); });
    }

    // A reference to the device, needed so the destructor can unsubscribe.
    CzorBled112Device& device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Recorded recorded_;
};

}  // namespace zorBluetooth
