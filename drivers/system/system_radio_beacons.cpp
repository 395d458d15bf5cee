/*
 * Lets beacon watchers share the radio's single discovery session and passes each advertisement
 * the stack reports to them. AddWatcher and RemoveWatcher run on other threads, read and change
 * the session state only inside bus_->Run, and talk to the adapter over the bus. A watcher joins
 * watchers_ only after the adapter accepted the filter and, where needed, the start.
 * ReportAdvertisements runs on the bus thread with each batch of object changes and rebuilds every
 * advertisement from the cached device properties.
 */
#include <algorithm>

#include "drivers/system/bluez_advertisement.h"
#include "drivers/system/bluez_paths.h"
#include "drivers/system/discovery_filter.h"
#include "drivers/system/system_le_beacon_watcher.h"
#include "drivers/system/system_radio.h"
#include "framework/common/result_codes.h"
#include "platform/thread_check.h"

namespace zorBluetooth {
namespace {

// What a controller reports when it has no signal strength to give.
constexpr std::int32_t kRssiUnknown = 127;

// Whether the stack heard the device advertise: a new device comes with its signal strength; a
// known one changes it, or its advertised values, with each advertisement while duplicate data is
// on. A connection's or a pairing's changes are not advertisements.
bool Advertised(const zorBluezChange& change) {
    // A device the cache gains without RSSI, such as a paired one loaded from the stack, was not
    // heard and is not reported.
    if (change.What == zorBluezChange::Added) return change.Properties.contains("RSSI");
    // Any one of these among the changed properties counts, so a change carrying only
    // ManufacturerData is reported too.
    static constexpr std::string_view kAdvertised[] = {"RSSI", "ManufacturerData", "ServiceData", "AdvertisingData",
                                                       "AdvertisingFlags"};
    return std::ranges::any_of(kAdvertised, [&](std::string_view name) { return change.Properties.contains(name); });
}

}  // namespace

std::int32_t CzorSystemRadio::AddWatcher(CzorSystemLeBeaconWatcher* watcher) {
    VONDREL_THREAD_CONTRACT(!bus_ || !bus_->OnBusThread(), "never the bus thread");
    const std::string path = AdapterPath();
    if (!bus_ || path.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    // True when a scan or another watcher already holds the session, so StartDiscovery is skipped
    // and only the filter is replaced.
    bool held = false;
    std::string discovery;
    bus_->Run([&](sd_bus*) {
        held = scanning_ || !watchers_.empty();
        if (scanning_) discovery = scanTransport_;
    });
    // Keeps the running scan's transport, or none, while asking for repeated advertisements.
    const zorDiscoveryFilter filter = SessionFilter(discovery, true);
    std::int32_t result = bus_->Call(
        path, kAdapterInterface, "SetDiscoveryFilter",
        [&filter](sd_bus_message* call) { return AppendDiscoveryFilter(call, filter); }, nullptr, kCallTimeout);
    // A failed filter skips the start; either failure returns before the watcher is added, leaving
    // watchers_ as it was.
    if (result == ZOR_ERR_SUCCESS && !held)
        result = bus_->Call(path, kAdapterInterface, "StartDiscovery", nullptr, nullptr, kCallTimeout);
    if (result != ZOR_ERR_SUCCESS) return result;
    bus_->Run([&](sd_bus*) { watchers_.push_back(watcher); });
    return ZOR_ERR_SUCCESS;
}

void CzorSystemRadio::RemoveWatcher(CzorSystemLeBeaconWatcher* watcher) {
    if (!bus_) return;
    VONDREL_THREAD_CONTRACT(!bus_->OnBusThread(), "never the bus thread");
    bus_->Run([&](sd_bus*) {
        // Nothing happens for a watcher that was never added, or while other watchers still hold
        // the session.
        if (std::erase(watchers_, watcher) == 0 || !watchers_.empty()) return;
        const std::string path = AdapterPath();
        if (path.empty()) return;
        // With no scan of its own left, the session ends; the call is sent without waiting for the
        // reply, from inside the bus thread's work.
        if (!scanning_) {
            bus_->CallAsync(
                path, kAdapterInterface, "StopDiscovery", nullptr, [](std::int32_t, sd_bus_message*) {}, kCallTimeout);
            return;
        }
        // The discovery goes on alone, without the repeats it did not ask for.
        const zorDiscoveryFilter filter = SessionFilter(scanTransport_, false);
        bus_->CallAsync(
            path, kAdapterInterface, "SetDiscoveryFilter",
            [filter](sd_bus_message* call) { return AppendDiscoveryFilter(call, filter); },
            [](std::int32_t, sd_bus_message*) {}, kCallTimeout);
    });
}

void CzorSystemRadio::ReportAdvertisements(const CzorBluezObjects::Changes& changes) {
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    const std::string adapter = AdapterPath();
    for (const zorBluezChange& change : changes) {
        if (change.Interface != kDeviceInterface || change.What == zorBluezChange::Removed) continue;
        if (!IsUnder(change.Path, adapter) || !Advertised(change)) continue;
        // Reads the whole cached device rather than the change, so a change of ManufacturerData
        // alone still comes with the last known RSSI and service data.
        const std::optional<BusProperties> device = objects_.Get(change.Path, kDeviceInterface);
        const std::optional<std::uint64_t> address = AddressFromPath(change.Path);
        if (!device || !address) continue;
        const std::int64_t* rssi = FindInt(*device, "RSSI");
        const std::vector<std::uint8_t> advertisement = RebuildAdvertisement(AdvertisedValues(*device));
        for (CzorSystemLeBeaconWatcher* watcher : watchers_)
            watcher->Heard(*address, rssi != nullptr ? static_cast<std::int32_t>(*rssi) : kRssiUnknown, advertisement);
    }
}

}  // namespace zorBluetooth
