#pragma once

#include <cstdint>
#include <optional>

#include "framework/common/message.h"

namespace zorBluetooth {

// The reason carried by a radio-unavailable message from a radio of `apiKind`; nothing for any
// other message.
std::optional<std::int32_t> RadioUnavailableReason(const zorCommon::CzorMessage& message, std::int32_t apiKind);

}  // namespace zorBluetooth
