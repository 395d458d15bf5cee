#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "framework/bluetooth/bluetooth_message.h"
#include "framework/bluetooth/radio_types.h"

namespace zorBluetooth {

// Tells the thread that owns a BLED112 port that its dongle is gone; the port closes with the
// reason when the message arrives.
class CzorBluetoothBled112DisconnectMessage final : public CzorBluetoothMessage {
public:
    static constexpr std::int32_t kId = 90;

    CzorBluetoothBled112DisconnectMessage(std::string portName, std::int32_t reason)
        : CzorBluetoothMessage(kId, ApiBled112), portName_(std::move(portName)), reason_(reason) {}

    const std::string& PortName() const noexcept { return portName_; }
    std::int32_t Reason() const noexcept { return reason_; }

private:
    const std::string portName_;
    const std::int32_t reason_;
};

}  // namespace zorBluetooth
