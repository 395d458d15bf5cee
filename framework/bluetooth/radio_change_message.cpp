/*
 * Builds a radio-change message on the heap without throwing, broadcasts it and then drops this
 * function's reference to it; an allocation failure returns the out-of-memory code and broadcasts
 * nothing.
 */
#include "framework/bluetooth/radio_change_message.h"

#include <new>

#include "framework/common/message_broadcaster.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

std::int32_t ReportRadioChange(std::int32_t apiKind, std::string name, bool arrived) {
    auto* message = new (std::nothrow) CzorRadioChangeMessage(apiKind, {std::move(name), arrived});
    if (message == nullptr) return ZOR_ERR_OUT_OF_MEMORY;
    const std::int32_t result = zorCommon::Broadcast(message);
    message->Release();
    return result;
}

}  // namespace zorBluetooth
