#pragma once

#include <cstdint>
#include <string>

namespace zorBluetooth {

// A device address holds its 48 bits in the low bits of the value; the most significant byte is
// written first.

// Twelve upper-case hexadecimal digits without separators: "0123456789AB".
std::string FormatAddress(std::uint64_t address);

// The form some stacks want: "(01:23:45:67:89:AB)".
std::string FormatAddressColon(std::uint64_t address);

}  // namespace zorBluetooth
