#pragma once

#include <cstdint>
#include <vector>

#include "framework/bluetooth/gatt_local_attribute.h"
#include "framework/bluetooth/gatt_local_params.h"

namespace zorBluetooth {

class CzorGattLocalService;
class CzorGattServerClient;

// One characteristic of a local service, made by the service's driver. Its subscribers are kept
// by the server, from the driver's reports; the owner thread reads and changes them.
class CzorGattLocalCharacteristic : public CzorGattLocalAttribute {
public:
    CzorGattLocalService* Service() const noexcept { return service_; }
    const zorGattLocalCharacteristicParams& Params() const noexcept { return params_; }
    bool Published() const noexcept { return published_; }
    std::vector<CzorGattServerClient*> Subscribers() const;

    // Owner thread. ZOR_ERR_GATT_CHARACTERISTIC_NOT_PUBLISHED unless published.
    std::int32_t Unpublish();
    // Owner thread: a notification or indication, as the properties say, to every subscriber or
    // to `client` alone.
    std::int32_t Notify(const std::uint8_t* data, std::uint32_t length, CzorGattServerClient* client = nullptr);

protected:
    // Throws zorEInvalidArgument without a service.
    CzorGattLocalCharacteristic(CzorGattLocalService* service, const zorGattUuid& uuid,
                                const zorGattLocalCharacteristicParams& params);

    // The driver: make the stack's characteristic from the parameter record, take it down, send a
    // value.
    virtual std::int32_t CreateDriver() = 0;
    virtual std::int32_t UnpublishDriver() = 0;
    virtual std::int32_t NotifyDriver(const std::uint8_t* data, std::uint32_t length, CzorGattServerClient* client) = 0;

private:
    friend class CzorGattLocalService;
    friend class CzorGattServerConnection;

    // Owner thread; false when nothing changed.
    bool AddSubscriber(CzorGattServerClient* client);
    bool RemoveSubscriber(CzorGattServerClient* client);

    CzorGattLocalService* const service_;
    const zorGattLocalCharacteristicParams params_;
    bool published_ = false;
    std::vector<CzorGattServerClient*> subscribers_;
};

}  // namespace zorBluetooth
