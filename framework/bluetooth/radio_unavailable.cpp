/*
 * Lets each connection react only to the loss of its own radio: category and id are checked first,
 * so the downcast runs only on likely candidates.
 */
#include "framework/bluetooth/radio_unavailable.h"

#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/message_categories.h"

namespace zorBluetooth {

std::optional<std::int32_t> RadioUnavailableReason(const zorCommon::CzorMessage& message, std::int32_t apiKind) {
    if (message.Category() != zorCommon::kBluetoothCategory ||
        message.Id() != CzorBluetoothRadioUnavailableMessage::kId) {
        return std::nullopt;
    }
    const auto* unavailable = dynamic_cast<const CzorBluetoothRadioUnavailableMessage*>(&message);
    // A message with the right id but of another class, or from another stack's radio, gives
    // nothing.
    if (unavailable == nullptr || unavailable->Api() != apiKind) {
        return std::nullopt;
    }
    return unavailable->Result();
}

}  // namespace zorBluetooth
