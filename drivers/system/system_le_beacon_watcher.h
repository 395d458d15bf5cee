#pragma once

#include <cstdint>
#include <span>

#include "framework/bluetooth/beacon_watcher_connection.h"

namespace zorBluetooth {

class CzorSystemRadio;

// Watches advertisements through the stack's discovery, with duplicate data on so that every
// advertisement a device repeats is heard again. The session is the radio's one on the bus, shared
// with its discovery: neither stops the other. The stack gives no advertisement as it came, only
// the values it parsed of a device's last one; each report is rebuilt from those.
class CzorSystemLeBeaconWatcher final : public CzorBluetoothLeBeaconWatcherConnection {
public:
    explicit CzorSystemLeBeaconWatcher(CzorSystemRadio* radio);
    ~CzorSystemLeBeaconWatcher() override;

    // Bus thread: a device was heard; its advertisement as rebuilt from what the stack reports.
    void Heard(std::uint64_t address, std::int32_t rssi, std::span<const std::uint8_t> advertisement);

protected:
    // ZOR_ERR_LE_ALREADY_STARTED when running; ZOR_ERR_LE_SCAN_PARAMETERS for a scan the stack
    // cannot be asked for (passive, or an interval or window of their own); else the stack's code
    // when its discovery does not start.
    std::int32_t StartDriver() override;
    std::int32_t StopDriver() override;

private:
    CzorSystemRadio* const radio_;
    bool watching_ = false;
};

}  // namespace zorBluetooth
