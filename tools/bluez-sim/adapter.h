#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/bluez-sim/advertising_manager.h"
#include "tools/bluez-sim/context.h"
#include "tools/bluez-sim/device.h"
#include "tools/bluez-sim/gatt_manager.h"
#include "tools/bluez-sim/peripheral.h"
#include "tools/bluez-sim/timer.h"

namespace bluezsim {

inline constexpr const char* kAdapterPath = "/org/bluez/hci0";

// org.bluez.Adapter1 at /org/bluez/hci0, with the devices it knows below it. Discovery runs while
// any client holds a session; each client's filter narrows what that client asked to see.
class Adapter : public Interface {
public:
    Adapter(Context& context, std::map<uint64_t, Peripheral>& world, bool blocked);
    ~Adapter() override;

    const char* name() const override { return "org.bluez.Adapter1"; }
    void Properties(PropertySink& sink) const override;
    bool Call(std::string_view member, sd_bus_message* call) override;
    std::optional<Error> Set(std::string_view property, sd_bus_message* value) override;

    // Exports the adapter and the devices it keeps bonds with.
    void Export(bool announce);
    void Withdraw(bool announce);

    bool powered() const { return powered_; }
    bool discovering() const { return !sessions_.empty(); }
    // Some client asked for duplicate data.
    bool Repeats() const;
    void SetPowered(bool on);
    void SetBlocked(bool blocked);
    Device* Find(uint64_t address);
    // A device's 30 s without a sighting are over.
    void Expired(Device& device);
    void ClientGone(const std::string& owner);
    GattManager& gatt() { return gatt_; }
    AdvertisingManager& advertising() { return advertising_; }

private:
    struct Filter {
        std::vector<std::string> uuids;
        std::optional<int16_t> rssi;
        std::optional<uint16_t> pathloss;
        std::string transport = "auto";
        std::string pattern;
        bool duplicate_data = false;
    };

    void StartDiscovery(sd_bus_message* call);
    void StopDiscovery(sd_bus_message* call);
    void SetDiscoveryFilter(sd_bus_message* call);
    void RemoveDevice(sd_bus_message* call);
    void SessionEnded(const std::string& owner);
    void Scan();
    void HearBeacon(uint64_t address);
    bool Wanted(const Peripheral& peripheral) const;
    Device& Known(Peripheral& peripheral, bool announce);

    Context& context_;
    std::map<uint64_t, Peripheral>& world_;
    std::map<uint64_t, std::unique_ptr<Device>> devices_;
    bool powered_ = true;
    bool blocked_ = false;
    bool discoverable_ = false;
    uint32_t discoverable_timeout_ = 180;
    bool pairable_ = true;
    uint32_t pairable_timeout_ = 0;
    std::string alias_;
    std::set<std::string> sessions_;
    std::map<std::string, Filter> filters_;
    Timer scan_timer_;
    std::map<uint64_t, Timer> beacon_timers_;  // beacons heard at intervals of their own
    Timer discoverable_timer_;
    GattManager gatt_{context_, kAdapterPath};
    AdvertisingManager advertising_{context_, kAdapterPath};
};

}  // namespace bluezsim
