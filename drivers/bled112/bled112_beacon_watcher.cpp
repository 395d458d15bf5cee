/*
 * Watches advertisements for the framework's beacon watcher by using the dongle's GAP scan.
 * StartDriver sets the scan values, hooks OnScanResponse to the device's scan-response event and
 * takes a reference on the radio's shared scan. StopDriver gives that reference back and unhooks
 * the handler. Between the two calls, each scan response is stamped and posted.
 */
#include "drivers/bled112/bled112_beacon_watcher.h"

#include <chrono>

#include "drivers/bled112/bled112_radio.h"
#include "framework/bluetooth/le_result_codes.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

// The dongle's packet type as the framework's advertisement kind.
std::int32_t AdvertisementKind(std::uint8_t packetType) {
    // Maps the dongle's packet type to the framework's advertisement kind: 0→0, 1→1, 2→3, 4→4,
    // 6→2. Types 3 and 5, and any type above 6, give kLeAdvertisementUnknown.
    switch (packetType) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 3;
    case 4:
        return 4;
    case 6:
        return 2;
    default:
        return kLeAdvertisementUnknown;
    }
}

}  // namespace

CzorBled112LeBeaconWatcher::CzorBled112LeBeaconWatcher(CzorBled112Radio* radio)
    : CzorBluetoothLeBeaconWatcherConnection(radio), radio_(radio) {}

CzorBled112LeBeaconWatcher::~CzorBled112LeBeaconWatcher() {
    if (IsRunning()) Stop();
    // subscribed_ can still be true here if StopDriver returned early on a ReleaseScan failure, so
    // the handler is unhooked in that case.
    if (subscribed_)
        radio_->Device().GapScanResponseEventHandler.Unhook(this, &CzorBled112LeBeaconWatcher::OnScanResponse);
    StopDelivery();
}

std::int32_t CzorBled112LeBeaconWatcher::StartDriver() {
    if (subscribed_) return ZOR_ERR_LE_ALREADY_STARTED;
    CzorBled112Device& device = radio_->Device();
    if (device.GapSetScanParameters(ScanInterval(), ScanWindow(), ScanMode() == kActiveScan ? 1 : 0) != ZOR_ERR_SUCCESS)
        return ZOR_ERR_LE_SCAN_PARAMETERS;
    // The handler is hooked before the scan is acquired so that no response is missed. If the
    // acquire fails, it is unhooked again and subscribed_ stays false.
    device.GapScanResponseEventHandler.Hook(this, &CzorBled112LeBeaconWatcher::OnScanResponse);
    if (const std::int32_t result = radio_->AcquireScan(); result != ZOR_ERR_SUCCESS) {
        device.GapScanResponseEventHandler.Unhook(this, &CzorBled112LeBeaconWatcher::OnScanResponse);
        return result;
    }
    subscribed_ = true;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112LeBeaconWatcher::StopDriver() {
    CzorBled112Device& device = radio_->Device();
    // A dongle that has gone scans no more: its count starts again when it is back.
    if (device.IsOpen()) {
        // A failed release returns before the unhook, so the handler stays hooked and subscribed_
        // stays true.
        if (const std::int32_t result = radio_->ReleaseScan(true); result != ZOR_ERR_SUCCESS) return result;
    }
    device.GapScanResponseEventHandler.Unhook(this, &CzorBled112LeBeaconWatcher::OnScanResponse);
    subscribed_ = false;
    return ZOR_ERR_SUCCESS;
}

void CzorBled112LeBeaconWatcher::OnScanResponse(CzorBled112Device*, std::uint64_t address, std::int32_t, std::uint8_t,
                                                std::span<const std::uint8_t> data, std::uint8_t packetType,
                                                std::int8_t rssi) {
    // The timestamp is in whole seconds since the system clock's epoch.
    const auto timestamp =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    PostAdvertisement(address, static_cast<std::uint64_t>(timestamp), rssi, AdvertisementKind(packetType), data);
}

}  // namespace zorBluetooth
