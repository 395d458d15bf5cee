#pragma once

#include <cstdint>

namespace zorBluetooth {

// The framework's code for an SDK result.
std::int32_t BlueSoleilResult(std::int32_t sdkResult);

}  // namespace zorBluetooth
