#pragma once

#include <cstdint>
#include <vector>

#include "framework/bluetooth/gatt_client.h"
#include "framework/bluetooth/gatt_types.h"

namespace vondrel {

// The attribute handles on which a model notifies: the characteristics' declaration handles.
struct LinkHandles {
    std::uint16_t dataHandle = 0;
    std::uint16_t batteryHandle = 0;
    std::uint16_t chargeHandle = 0;
};

inline constexpr LinkHandles kR31Handles{0x0030, 0x0029, 0x0016};
inline constexpr LinkHandles kR37Handles{0x0019, 0x0013, 0x0016};

enum class LinkSetup {
    Ready,
    // The device listed no service, or no characteristic in the chosen one.
    Empty,
    // Neither model: no handles are known for it, so nothing was asked of the device.
    UnknownModel,
    ServiceReadFailed,
    // The characteristics could not be read, or the command or a subscription was refused.
    StepFailed,
};

// The GATT session with the registered device: finds its vendor service and characteristics,
// writes the start command and subscribes to the notifications of its model. The handles and the
// characteristic records stay from one link to the next until a set-up replaces them.
class DeviceLink {
public:
    LinkSetup Setup(zorBluetooth::CzorGattClient& client, bool isR31, bool isR37);

    const LinkHandles& handles() const { return handles_; }

private:
    LinkSetup Subscribe(zorBluetooth::CzorGattClient& client, bool isR37);

    LinkHandles handles_;
    std::vector<zorBluetooth::zorGattService> services_;
    std::vector<zorBluetooth::zorGattCharacteristic> characteristics_;
    zorBluetooth::zorGattCharacteristic command_;
    zorBluetooth::zorGattCharacteristic battery_;
    zorBluetooth::zorGattCharacteristic charge_;
    zorBluetooth::zorGattCharacteristic data_;
};

}  // namespace vondrel
