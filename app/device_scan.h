#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/bluetooth/manager.h"

namespace vondrel {

struct SeenDevice {
    std::uint64_t address = 0;
    std::string name;       // as the radio reported it at first sight
    std::int32_t rssi = 0;  // dBm at the last sighting
};

// A Low Energy discovery for the maker's devices, on a manager of its own: only devices whose
// name contains "Morvaset" are kept, strongest signal first. Its events come on the thread that
// started it, which must pump its messages.
class DeviceScan {
public:
    static constexpr char kNameFilter[] = "Morvaset";

    enum class Start { Started, NoLeRadio, DiscoveryRefused };

    DeviceScan();
    ~DeviceScan();
    DeviceScan(const DeviceScan&) = delete;
    DeviceScan& operator=(const DeviceScan&) = delete;

    // A discovery of `seconds` (2 to 61) on the first radio that can do Low Energy.
    Start Begin(std::uint8_t seconds);
    // True once the discovery has ended.
    bool completed() const { return completed_; }
    // Ends the discovery and closes the manager.
    void End();

    std::vector<SeenDevice> Devices() const;
    const SeenDevice* Find(std::uint64_t address) const;

private:
    void OnDeviceFound(zorBluetooth::CzorBluetoothManager* manager, zorBluetooth::CzorBluetoothRadio* radio,
                       std::uint64_t address);
    void OnDiscoveringCompleted(zorBluetooth::CzorBluetoothManager* manager, zorBluetooth::CzorBluetoothRadio* radio,
                                std::int32_t error);

    zorBluetooth::CzorBluetoothManager manager_;
    std::map<std::uint64_t, SeenDevice> devices_;
    bool completed_ = false;
};

}  // namespace vondrel
