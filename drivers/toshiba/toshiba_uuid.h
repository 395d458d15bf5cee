#pragma once

#include <cstdint>

#include "framework/common/guid.h"

namespace zorBluetooth {

// A service class as the library takes it: 16 bytes, most significant first.
void ToToshibaUuid(const zorCommon::zorGuid& guid, std::uint8_t bytes[16]) noexcept;
zorCommon::zorGuid FromToshibaUuid(const std::uint8_t bytes[16]) noexcept;

}  // namespace zorBluetooth
