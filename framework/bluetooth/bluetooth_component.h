#pragma once

#include <memory>

#include "framework/communication/custom_connection.h"

namespace zorBluetooth {

// A component that owns connections one after the other. A connection that has ended is parked
// rather than destroyed, because it is usually still raising the event that reports its end.
class CzorBluetoothComponent {
public:
    CzorBluetoothComponent(const CzorBluetoothComponent&) = delete;
    CzorBluetoothComponent& operator=(const CzorBluetoothComponent&) = delete;
    virtual ~CzorBluetoothComponent() = default;

protected:
    CzorBluetoothComponent() = default;

    // Destroys the connection parked before and keeps this one until the next is parked or the
    // component goes.
    void Park(std::unique_ptr<zorCommunication::CzorCustomConnection> connection) noexcept {
        parked_ = std::move(connection);
    }

private:
    std::unique_ptr<zorCommunication::CzorCustomConnection> parked_;
};

}  // namespace zorBluetooth
