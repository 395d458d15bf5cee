/*
 * Runs a Low Energy discovery on its own Bluetooth manager and keeps a map from address to the
 * latest sighting of each device whose name contains the filter. The constructor hooks the
 * manager's found and completed events. Begin opens the manager and starts discovery; sightings
 * then fill the map and raise the change callback, and End or the destructor closes the manager.
 * Devices lists the map strongest first, and PruneStale drops entries by comparing Tick times.
 */
#include "app/device_scan.h"

#include <algorithm>
#include <chrono>

#include "framework/bluetooth/radio.h"
#include "framework/common/result_codes.h"

namespace vondrel {

using namespace zorBluetooth;

std::uint32_t DeviceScan::Tick() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Truncating to 32 bits makes the value wrap, so only differences between Tick values carry
    // meaning.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

DeviceScan::DeviceScan(TraceSink trace) : pairing_(manager_, std::move(trace)) {
    manager_.OnDeviceFound.Hook(this, &DeviceScan::OnDeviceFound);
    manager_.OnDiscoveringCompleted.Hook(this, &DeviceScan::OnDiscoveringCompleted);
}

DeviceScan::~DeviceScan() {
    End();
}

DeviceScan::Start DeviceScan::Begin(std::uint8_t seconds) {
    // Cleared first so that an earlier discovery's completion does not count for this one.
    completed_ = false;
    manager_.Open(true);
    CzorBluetoothRadio* radio = nullptr;
    // A failed radio lookup and a null radio are treated alike.
    if (manager_.GetLeRadio(radio) != ZOR_ERR_SUCCESS || radio == nullptr) return Start::NoLeRadio;
    if (radio->Discover(seconds, true) != ZOR_ERR_SUCCESS) return Start::DiscoveryRefused;
    return Start::Started;
}

void DeviceScan::End() {
    if (manager_.IsOpened()) manager_.Close();
}

bool DeviceScan::PruneStale(std::uint32_t now) {
    // Signed difference, so that the clock's wrap does not make a fresh device look old.
    return std::erase_if(devices_, [now](const auto& entry) {
               // Example: lastSeen 4294967000 and now 200 after the wrap give a difference of 496
               // ms, not a huge age.
               return static_cast<std::int32_t>(now - entry.second.lastSeen) > kStaleAfterMs;
           }) > 0;
}

std::vector<SeenDevice> DeviceScan::Devices() const {
    std::vector<SeenDevice> devices;
    for (const auto& [address, device] : devices_)
        devices.push_back(device);
    // The stable sort keeps devices of equal RSSI in address order, the order the map yields them.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const SeenDevice& a, const SeenDevice& b) { return a.rssi > b.rssi; });
    return devices;
}

const SeenDevice* DeviceScan::Find(std::uint64_t address) const {
    const auto found = devices_.find(address);
    return found == devices_.end() ? nullptr : &found->second;
}

void DeviceScan::OnDeviceFound(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address) {
    std::string name;
    radio->GetRemoteName(address, name);
    // Devices whose name lacks the filter are neither stored nor reported to the change callback.
    if (name.find(kNameFilter) == std::string::npos) return;
    std::int8_t rssi = 0;
    radio->GetRemoteRssi(address, rssi);
    const std::uint32_t now = Tick();
    // The first sighting fixes the name; later sightings refresh only the RSSI and the time.
    const auto [entry, inserted] = devices_.try_emplace(address, SeenDevice{address, std::move(name), rssi, now});
    if (!inserted) {
        entry->second.rssi = rssi;
        entry->second.lastSeen = now;
    }
    if (changed_) changed_();
}

void DeviceScan::OnDiscoveringCompleted(CzorBluetoothManager*, CzorBluetoothRadio*, std::int32_t) {
    completed_ = true;
}

}  // namespace vondrel
