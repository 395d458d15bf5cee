#pragma once

#include <cstdint>

#include "framework/bluetooth/bluetooth_message.h"

namespace zorBluetooth {

// A yes-or-no question about a device with nothing to compare: a pairing without a number, or a
// paired device asking for a service. The system radio raises DoConfirm for it.
class CzorBluetoothMsBleConfirmOnlyMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 83;

    CzorBluetoothMsBleConfirmOnlyMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

}  // namespace zorBluetooth
