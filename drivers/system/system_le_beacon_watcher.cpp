/*
 * Connects a beacon watcher to the system radio. Starting puts it on the radio's watcher list, but
 * only when the requested scan matches what the stack's discovery does. Stopping takes it off the
 * list. Each advertisement the radio hands to Heard is posted with the current time in whole
 * seconds since the epoch.
 */
#include "drivers/system/system_le_beacon_watcher.h"

#include <chrono>

#include "drivers/system/system_radio.h"
#include "framework/bluetooth/le_result_codes.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

CzorSystemLeBeaconWatcher::CzorSystemLeBeaconWatcher(CzorSystemRadio* radio)
    : CzorBluetoothLeBeaconWatcherConnection(radio), radio_(radio) {}

CzorSystemLeBeaconWatcher::~CzorSystemLeBeaconWatcher() {
    if (IsRunning()) Stop();
    if (watching_) radio_->RemoveWatcher(this);
    StopDelivery();
}

std::int32_t CzorSystemLeBeaconWatcher::StartDriver() {
    if (watching_) return ZOR_ERR_LE_ALREADY_STARTED;
    // The stack's discovery scans actively at intervals of its own choosing.
    if (ScanMode() != kActiveScan || ScanInterval() != kDefaultScanInterval || ScanWindow() != kDefaultScanWindow)
        return ZOR_ERR_LE_SCAN_PARAMETERS;
    const std::int32_t result = radio_->AddWatcher(this);
    // Only a successful add marks the watcher as listed, so a failed start leaves watching_ false
    // and can be tried again.
    watching_ = result == ZOR_ERR_SUCCESS;
    return result;
}

std::int32_t CzorSystemLeBeaconWatcher::StopDriver() {
    radio_->RemoveWatcher(this);
    watching_ = false;
    return ZOR_ERR_SUCCESS;
}

void CzorSystemLeBeaconWatcher::Heard(std::uint64_t address, std::int32_t rssi,
                                      std::span<const std::uint8_t> advertisement) {
    const auto timestamp =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The type of advertisement cannot be told from what the stack reports, so every report
    // carries kLeAdvertisementUnknown.
    PostAdvertisement(address, static_cast<std::uint64_t>(timestamp), rssi, kLeAdvertisementUnknown, advertisement);
}

}  // namespace zorBluetooth
