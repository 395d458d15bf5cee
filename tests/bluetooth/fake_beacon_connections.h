#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <thread>

#include "framework/bluetooth/advertiser_connection.h"
#include "framework/bluetooth/beacon_watcher_connection.h"
#include "tests/bluetooth/call_recorder.h"

namespace fake {

// A watcher's driver for tests: records its start with the scan values it saw and posts
// advertisements from a thread of its own, as a stack's reader does.
class FakeBeaconWatcher final : public zorBluetooth::CzorBluetoothLeBeaconWatcherConnection, public CallRecorder {
public:
    explicit FakeBeaconWatcher(zorBluetooth::CzorBluetoothRadio* radio)
        : CzorBluetoothLeBeaconWatcherConnection(radio) {}
    ~FakeBeaconWatcher() override {
        if (IsRunning()) Stop();
    }

    // Returns once the frames are posted.
    void Receive(std::uint64_t address, std::int32_t rssi, std::span<const std::uint8_t> advertisement,
                 std::int32_t advertisementType = zorBluetooth::kLeAdvertisementUnknown) {
        std::thread reader([&] { PostAdvertisement(address, 1700000000, rssi, advertisementType, advertisement); });
        reader.join();
    }

protected:
    std::int32_t StartDriver() override { return Record("StartDriver", ScanInterval(), ScanWindow(), ScanMode()); }
    std::int32_t StopDriver() override { return Record("StopDriver"); }
};

class FakeAdvertiser final : public zorBluetooth::CzorBluetoothLeAdvertiserConnection, public CallRecorder {
public:
    explicit FakeAdvertiser(zorBluetooth::CzorBluetoothRadio* radio) : CzorBluetoothLeAdvertiserConnection(radio) {}
    ~FakeAdvertiser() override {
        if (IsRunning()) Stop();
    }

protected:
    std::int32_t StartDriver() override {
        return Record("StartDriver", Interval(), static_cast<int>(Advertisements().size()));
    }
    std::int32_t StopDriver() override { return Record("StopDriver"); }
};

}  // namespace fake
