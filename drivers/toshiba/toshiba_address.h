/*
 * Declares conversions between 64-bit addresses and the library's six-byte form.
 */
#pragma once

#include <cstdint>

#include "drivers/toshiba/toshiba_api.h"

namespace zorBluetooth {

TosBtAddress ToToshibaAddress(std::uint64_t address) noexcept;
std::uint64_t FromToshibaAddress(const TosBtAddress& address) noexcept;

}  // namespace zorBluetooth
