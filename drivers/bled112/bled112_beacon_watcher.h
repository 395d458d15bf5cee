#pragma once

#include <cstdint>
#include <span>

#include "framework/bluetooth/beacon_watcher_connection.h"

namespace zorBluetooth {

class CzorBled112Device;
class CzorBled112Radio;

// Watches advertisements with the dongle's GAP scan, which it shares with the radio's discovery:
// each holds a reference, so neither stops the other. Every scan response is posted, repeats too.
class CzorBled112LeBeaconWatcher final : public CzorBluetoothLeBeaconWatcherConnection {
public:
    explicit CzorBled112LeBeaconWatcher(CzorBled112Radio* radio);
    ~CzorBled112LeBeaconWatcher() override;

protected:
    // ZOR_ERR_LE_ALREADY_STARTED when running; ZOR_ERR_LE_SCAN_PARAMETERS when the dongle refuses
    // the scan values (interval and window in 0.625 ms units).
    std::int32_t StartDriver() override;
    std::int32_t StopDriver() override;

private:
    // The reader thread.
    void OnScanResponse(CzorBled112Device*, std::uint64_t address, std::int32_t addressType, std::uint8_t bond,
                        std::span<const std::uint8_t> data, std::uint8_t packetType, std::int8_t rssi);

    CzorBled112Radio* const radio_;
    bool subscribed_ = false;
};

}  // namespace zorBluetooth
