/*
 * Declares the service type: its path and UUID text are fixed at construction, while object_ and
 * up_ track the bus slot and whether the service counted itself up with the server.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <systemd/sd-bus.h>

#include "framework/bluetooth/gatt_local_service.h"

namespace zorBluetooth {

class CzorSystemGattServer;

// A GattService1 object of the server's application.
class CzorSystemGattLocalService final : public CzorGattLocalService {
public:
    CzorSystemGattLocalService(CzorSystemGattServer* server, const zorGattUuid& uuid);
    ~CzorSystemGattLocalService() override;

    const std::string& Path() const noexcept { return path_; }
    // Returns the same server the service was constructed with.
    CzorSystemGattServer& SystemServer() const noexcept { return server_; }

protected:
    std::unique_ptr<CzorGattLocalCharacteristic> CreateCharacteristicObject(
        const zorGattUuid& uuid, const zorGattLocalCharacteristicParams& params) override;
    std::int32_t CreateDriver() override;
    std::int32_t StartDriver() override;
    std::int32_t StopDriver() override;
    void ReleaseDriver() override;

private:
    static int Property(sd_bus* bus, const char* path, const char* interface, const char* property,
                        sd_bus_message* reply, void* self, sd_bus_error* error);
    void RemoveObject();

    CzorSystemGattServer& server_;
    const std::string path_;
    const std::string uuid_;
    // Null until CreateDriver adds the object; RemoveObject sets it back to null.
    sd_bus_slot* object_ = nullptr;  // bus thread
    // Set by StartDriver and cleared only by ReleaseDriver, not by StopDriver.
    bool up_ = false;
};

}  // namespace zorBluetooth
