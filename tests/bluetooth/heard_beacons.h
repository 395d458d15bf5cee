/*
 * Collects the beacons a watcher decodes, for tests that run against the simulated beacons. Hook
 * wires each watcher event to a private handler. Each handler passes on only values that match the
 * simulators' constants, then calls Add. Add records the format, address and RSSI, and counts how
 * many calls came from a thread other than the one that built the object. Tests then query the
 * record by format, or check that every beacon in the table was heard enough times.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "framework/bluetooth/beacon_watcher_connection.h"
#include "tools/sim-devices/beacons.h"

namespace zorBluetooth {

// What a watcher decoded of the simulators' shared beacon table: one entry per decoded beacon
// whose fields are the table's, and how many of them were raised off the owner thread.
class HeardBeacons {
public:
    using Watcher = CzorBluetoothLeBeaconWatcherConnection;

    struct Heard {
        std::string format;
        std::uint64_t address;
        std::int32_t rssi;
    };

    void Hook(Watcher& watcher) {
        watcher.OnIBeacon.Hook(this, &HeardBeacons::IBeacon);
        watcher.OnEddystoneUrl.Hook(this, &HeardBeacons::Url);
        watcher.OnEddystoneUid.Hook(this, &HeardBeacons::Uid);
        watcher.OnEddystoneTlm.Hook(this, &HeardBeacons::Tlm);
        watcher.OnAltBeacon.Hook(this, &HeardBeacons::AltBeacon);
        watcher.OnMicrosoftBeacon.Hook(this, &HeardBeacons::Microsoft);
        watcher.OnRemoteId.Hook(this, &HeardBeacons::RemoteId);
        watcher.OnAppleRecord16.Hook(this, &HeardBeacons::Apple16);
        watcher.OnStopped.Hook(this, &HeardBeacons::Stopped);
    }

    const std::vector<Heard>& All() const { return heard_; }
    // Counts the entries whose format equals the given string, using Heard::format as the
    // projection.
    std::size_t Of(const std::string& format) const {
        return static_cast<std::size_t>(std::ranges::count(heard_, format, &Heard::format));
    }
    // True when every beacon in the simulators' table has been heard at least the given number of
    // times, so a times of 0 is always true.
    bool EveryFormat(std::size_t times) const {
        return std::ranges::all_of(simdevices::Beacons(), [&](const auto& b) { return Of(b.format) >= times; });
    }
    int OffThread() const { return offThread_; }
    int Stops() const { return stops_; }

private:
    // The format strings the handlers pass must equal the table's format names, or EveryFormat
    // never counts them.
    void Add(const char* format, std::uint64_t address, std::int32_t rssi) {
        heard_.push_back({format, address, rssi});
        if (std::this_thread::get_id() != owner_) ++offThread_;
    }
    void IBeacon(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorIBeacon& b) {
        // An iBeacon counts only with the table's major and minor, so other iBeacons nearby are
        // ignored.
        if (b.Major == simdevices::beacon::kIBeaconMajor && b.Minor == simdevices::beacon::kIBeaconMinor)
            Add("ibeacon", a, r);
    }
    void Url(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorEddystoneUrl& url) {
        if (url.Url == simdevices::beacon::kEddystoneUrl) Add("eddystone-url", a, r);
    }
    void Uid(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorEddystoneUid&) {
        Add("eddystone-uid", a, r);
    }
    void Tlm(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorEddystoneTlm& tlm) {
        if (tlm.PduCount == simdevices::beacon::kTlmPduCount) Add("eddystone-tlm", a, r);
    }
    void AltBeacon(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, std::uint16_t company,
                   const zorAltBeacon&) {
        if (company == simdevices::beacon::kAltBeaconCompany) Add("altbeacon", a, r);
    }
    void Microsoft(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorMicrosoftBeacon&) {
        Add("microsoft", a, r);
    }
    void RemoteId(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, zorLeBytes message) {
        // Only a Remote ID message of exactly 26 bytes is recorded.
        if (message.size() == 26) Add("remote-id", a, r);
    }
    void Apple16(Watcher*, std::uint64_t a, std::uint64_t, std::int32_t r, const zorAppleRecord16&) {
        Add("apple-16", a, r);
    }
    void Stopped(Watcher*) { ++stops_; }

    // Set during construction, so the creating thread is the owner and callbacks from any other
    // thread raise offThread_.
    const std::thread::id owner_ = std::this_thread::get_id();
    std::vector<Heard> heard_;
    int offThread_ = 0;
    int stops_ = 0;
};

}  // namespace zorBluetooth
