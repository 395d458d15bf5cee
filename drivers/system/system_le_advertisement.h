#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "drivers/system/bluez_advertisement_properties.h"

namespace zorBluetooth {

// One advertisement as an LEAdvertisement1 object on the driver's bus connection, for the stack's
// LEAdvertisingManager1 to read when it is registered. Bus thread only.
class CzorSystemLeAdvertisement {
public:
    static constexpr const char* kInterface = "org.bluez.LEAdvertisement1";

    // Takes a Release call: false when it did not come from the stack, which alone may let go of
    // the advertisement.
    using Release = std::function<bool(sd_bus_message* call)>;

    // `interval` in units of 0.625 ms; `txPower` in dBm, none to leave it to the stack.
    CzorSystemLeAdvertisement(std::string path, zorBluezAdvertisementProperties properties, std::uint16_t interval,
                              std::optional<std::int8_t> txPower, Release release);
    ~CzorSystemLeAdvertisement();
    CzorSystemLeAdvertisement(const CzorSystemLeAdvertisement&) = delete;
    CzorSystemLeAdvertisement& operator=(const CzorSystemLeAdvertisement&) = delete;

    // Negative errno when the object cannot be exported.
    int Export(sd_bus* bus);
    void Withdraw();
    const std::string& Path() const noexcept { return path_; }

private:
    static int Property(sd_bus* bus, const char* path, const char* interface, const char* property,
                        sd_bus_message* reply, void* self, sd_bus_error* error);
    static int OnRelease(sd_bus_message* call, void* self, sd_bus_error* error);

    const std::string path_;
    const zorBluezAdvertisementProperties properties_;
    const std::uint32_t intervalMs_;
    const std::optional<std::int8_t> txPower_;
    const Release release_;
    // Only the properties the advertisement has: the stack takes an empty name or list as one to send.
    std::vector<sd_bus_vtable> vtable_;
    sd_bus_slot* slot_ = nullptr;
};

}  // namespace zorBluetooth
