#pragma once

#include <systemd/sd-bus.h>

#include <string>
#include <string_view>
#include <vector>

#include "tools/bluez-sim/context.h"
#include "tools/bluez-sim/object_tree.h"

namespace bluezsim {

// org.bluez.LEAdvertisingManager1 on the adapter: programs register advertisement objects, whose
// properties are read once, when each is registered, as the real service does (without its
// experimental mode: Data, the intervals and TxPower are not read). What is advertised is
// recorded as one line per registration, such as
// "advertising /path: broadcast manufacturer=004c:0215...", and printed when asked.
class AdvertisingManager : public Interface {
public:
    AdvertisingManager(Context& context, std::string adapter_path);
    ~AdvertisingManager() override;
    AdvertisingManager(const AdvertisingManager&) = delete;
    AdvertisingManager& operator=(const AdvertisingManager&) = delete;

    const char* name() const override { return "org.bluez.LEAdvertisingManager1"; }
    void Properties(PropertySink& sink) const override;
    bool Call(std::string_view member, sd_bus_message* call) override;

    void ClientGone(const std::string& owner);
    // The adapter goes: every advertisement is released, its owner told.
    void ReleaseAll();
    // The lines of the advertisements registered now.
    std::vector<std::string> Active() const;

    // The most bytes of a legacy advertisement.
    static constexpr size_t kLongestAdvertisement = 31;

private:
    struct Advertisement {
        std::string owner;
        std::string path;
        std::string line;
    };
    struct Pending;

    void Register(sd_bus_message* call);
    void Unregister(sd_bus_message* call);
    static int OnProperties(sd_bus_message* reply, void* userdata, sd_bus_error* error);

    Context& context_;
    const std::string adapter_path_;
    std::vector<Advertisement> active_;
    std::vector<sd_bus_slot*> calls_;
};

}  // namespace bluezsim
