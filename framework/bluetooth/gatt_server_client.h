#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/bluetooth/gatt_local_params.h"

namespace zorBluetooth {

class CzorGattLocalCharacteristic;
class CzorGattServerConnection;

// A remote device using the server, made by the server's driver when the device first shows up.
// The server keeps its subscriptions and tells the driver of each change; everything here belongs
// to the owner thread.
class CzorGattServerClient {
public:
    CzorGattServerClient(const CzorGattServerClient&) = delete;
    CzorGattServerClient& operator=(const CzorGattServerClient&) = delete;
    virtual ~CzorGattServerClient() = default;

    std::uint64_t Address() const noexcept { return address_; }
    CzorGattServerConnection* Server() const noexcept { return server_; }
    const CzorBluetoothGattServerClientParams& Params() const noexcept { return params_; }

    std::size_t SubscriptionCount() const noexcept { return subscriptions_.size(); }
    // Throws zorEInvalidArgument past the end.
    CzorGattLocalCharacteristic* Subscription(std::size_t index) const;

protected:
    // Throws zorEInvalidArgument for address 0 or without a server.
    CzorGattServerClient(CzorGattServerConnection* server, std::uint64_t address);

    // The driver is told of each change of the client's subscriptions and of its leaving.
    virtual void Subscribed(CzorGattLocalCharacteristic*) {}
    virtual void Unsubscribed(CzorGattLocalCharacteristic*) {}
    virtual void Disconnected() {}
    // A stopping server ends the client's link.
    virtual std::int32_t Disconnect() = 0;

private:
    friend class CzorGattServerConnection;

    const std::uint64_t address_;
    CzorGattServerConnection* const server_;
    CzorBluetoothGattServerClientParams params_;
    std::vector<CzorGattLocalCharacteristic*> subscriptions_;
};

}  // namespace zorBluetooth
