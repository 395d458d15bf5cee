#pragma once

#include <cstdint>

#include "drivers/bled112/bled112_port.h"

namespace zorBluetooth {

// Adds the translation of the dongle's 16-bit results into framework codes.
class CzorBled112Converter : public CzorBled112Port {
public:
    using CzorBled112Port::CzorBled112Port;

    static std::int32_t MapResult(std::uint16_t result);
};

}  // namespace zorBluetooth
