#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/bluetooth/gatt_local_attribute.h"
#include "framework/bluetooth/gatt_local_characteristic.h"

namespace zorBluetooth {

class CzorGattServerConnection;

// A service the program offers, made by the server's driver, with the characteristics it holds.
// Everything here belongs to the owner thread.
class CzorGattLocalService : public CzorGattLocalAttribute {
public:
    ~CzorGattLocalService() override;

    CzorGattServerConnection* Server() const noexcept { return server_; }
    bool Published() const noexcept { return published_; }
    // How the stack is to offer the service while published; both true at first.
    bool Connectable() const noexcept { return connectable_; }
    void SetConnectable(bool connectable) noexcept { connectable_ = connectable; }
    bool Discoverable() const noexcept { return discoverable_; }
    void SetDiscoverable(bool discoverable) noexcept { discoverable_ = discoverable; }

    std::size_t CharacteristicCount() const noexcept { return characteristics_.size(); }
    // Throws zorEInvalidArgument past the end.
    CzorGattLocalCharacteristic* Characteristic(std::size_t index) const;

    // ZOR_ERR_GATT_SERVICE_PUBLISHED while published.
    std::int32_t AddCharacteristic(const zorGattUuid& uuid, const zorGattLocalCharacteristicParams& params,
                                   CzorGattLocalCharacteristic*& characteristic);
    // Makes the service and its characteristics known to remote clients; the server must run.
    std::int32_t Publish();
    std::int32_t Unpublish();
    std::int32_t ClearCharacteristics();

protected:
    // Throws zorEInvalidArgument without a server.
    CzorGattLocalService(CzorGattServerConnection* server, const zorGattUuid& uuid);

    // The driver. Publish creates the service, then each characteristic, then starts offering
    // them; Unpublish stops, takes the characteristics down and releases the service.
    virtual std::unique_ptr<CzorGattLocalCharacteristic> CreateCharacteristicObject(
        const zorGattUuid& uuid, const zorGattLocalCharacteristicParams& params) = 0;
    virtual std::int32_t CreateDriver() = 0;
    virtual std::int32_t StartDriver() = 0;
    virtual std::int32_t StopDriver() = 0;
    virtual void ReleaseDriver() = 0;

private:
    // Takes down the first `count` characteristics of a publication that failed.
    void Undo(std::size_t count);

    CzorGattServerConnection* const server_;
    bool published_ = false;
    bool connectable_ = true;
    bool discoverable_ = true;
    std::vector<std::unique_ptr<CzorGattLocalCharacteristic>> characteristics_;
};

}  // namespace zorBluetooth
