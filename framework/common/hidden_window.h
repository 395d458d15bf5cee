#pragma once

#include <cstdint>

#include "platform/message_target.h"

namespace zorCommon {

// The framework's message-only windows: message targets owned by the calling thread, counted
// process-wide so that a window left behind shows.
platform::MessageTarget* CreateHiddenWindow(platform::MessageProc proc, void* owner) noexcept;
void DestroyHiddenWindow(platform::MessageTarget* window) noexcept;
std::int32_t HiddenWindowCount() noexcept;

}  // namespace zorCommon
