#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "framework/bluetooth/gatt_local_characteristic.h"

namespace zorBluetooth {

class CzorSystemGattServer;

// A GattCharacteristic1 object and its GattDescriptor1 objects: those of the parameter record,
// the user description (0x2901) and each presentation format (0x2904). Descriptors hold static
// values and are answered on the bus thread; the characteristic's reads and writes go to the
// owner thread.
class CzorSystemGattLocalCharacteristic final : public CzorGattLocalCharacteristic {
public:
    CzorSystemGattLocalCharacteristic(CzorGattLocalService* service, CzorSystemGattServer& server,
                                      const std::string& servicePath, std::string path, const zorGattUuid& uuid,
                                      const zorGattLocalCharacteristicParams& params);
    ~CzorSystemGattLocalCharacteristic() override;

    const std::string& Path() const noexcept { return path_; }
    // Bus thread: the stack has notifications on.
    void SetNotifying(bool notifying) noexcept { notifying_.store(notifying, std::memory_order_relaxed); }

protected:
    std::int32_t CreateDriver() override;
    std::int32_t UnpublishDriver() override;
    // Every subscriber: the stack sends a value change to all the characteristic's subscribers.
    std::int32_t NotifyDriver(const std::uint8_t* data, std::uint32_t length, CzorGattServerClient* client) override;

private:
    struct Descriptor {
        std::string Path;
        std::string Uuid;
        std::string CharacteristicPath;
        std::vector<std::string> Flags;
        std::vector<std::uint8_t> Value;
    };

    static int Property(sd_bus* bus, const char* path, const char* interface, const char* property,
                        sd_bus_message* reply, void* self, sd_bus_error* error);
    static int DescriptorProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                                  sd_bus_message* reply, void* self, sd_bus_error* error);
    static int OnRead(sd_bus_message* call, void* self, sd_bus_error* error);
    static int OnWrite(sd_bus_message* call, void* self, sd_bus_error* error);
    static int OnStartNotify(sd_bus_message* call, void* self, sd_bus_error* error);
    static int OnStopNotify(sd_bus_message* call, void* self, sd_bus_error* error);
    static int OnConfirm(sd_bus_message* call, void* self, sd_bus_error* error);
    static int OnDescriptorRead(sd_bus_message* call, void* self, sd_bus_error* error);
    static int OnDescriptorWrite(sd_bus_message* call, void* self, sd_bus_error* error);
    // Bus thread.
    void RemoveObjects();

    CzorSystemGattServer& server_;
    const std::string servicePath_;
    const std::string path_;
    const std::string uuid_;
    const std::vector<std::string> flags_;
    std::vector<std::unique_ptr<Descriptor>> descriptors_;
    std::vector<sd_bus_slot*> objects_;  // bus thread
    std::atomic<bool> notifying_{false};
};

}  // namespace zorBluetooth
