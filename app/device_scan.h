#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/pairing_answers.h"
#include "framework/bluetooth/manager.h"

namespace vondrel {

struct SeenDevice {
    std::uint64_t address = 0;
    std::string name;            // as the radio reported it at first sight
    std::int32_t rssi = 0;       // dBm at the last sighting
    std::uint32_t lastSeen = 0;  // DeviceScan::Tick() at the last sighting
};

// A Low Energy discovery for the maker's devices, on a manager of its own: only devices whose
// name contains "Morvaset" are kept, strongest signal first, and the stack's pairing questions are
// answered while it is open. Its events come on the thread that started it, which must pump its
// messages.
class DeviceScan {
public:
    static constexpr char kNameFilter[] = "Morvaset";
    static constexpr std::int32_t kStaleAfterMs = 15000;

    // Milliseconds of a monotonic clock, wrapping after 49 days like the devices' ages compared with it.
    static std::uint32_t Tick();

    enum class Start { Started, NoLeRadio, DiscoveryRefused };

    explicit DeviceScan(TraceSink trace = TraceLine);
    ~DeviceScan();
    DeviceScan(const DeviceScan&) = delete;
    DeviceScan& operator=(const DeviceScan&) = delete;

    // A discovery of `seconds` (2 to 61) on the first radio that can do Low Energy.
    Start Begin(std::uint8_t seconds);
    // True once the discovery has ended.
    bool completed() const { return completed_; }
    // Ends the discovery and closes the manager.
    void End();

    // Drops the devices last seen more than kStaleAfterMs before `now`; true if any went.
    bool PruneStale(std::uint32_t now = Tick());
    // Called on the owner thread whenever a sighting adds or updates a device.
    void OnChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    std::vector<SeenDevice> Devices() const;
    const SeenDevice* Find(std::uint64_t address) const;

private:
    void OnDeviceFound(zorBluetooth::CzorBluetoothManager* manager, zorBluetooth::CzorBluetoothRadio* radio,
                       std::uint64_t address);
    void OnDiscoveringCompleted(zorBluetooth::CzorBluetoothManager* manager, zorBluetooth::CzorBluetoothRadio* radio,
                                std::int32_t error);

    zorBluetooth::CzorBluetoothManager manager_;
    PairingAnswers pairing_;
    std::function<void()> changed_;
    std::map<std::uint64_t, SeenDevice> devices_;
    bool completed_ = false;
};

}  // namespace vondrel
