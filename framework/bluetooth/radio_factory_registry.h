#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/bluetooth/radio_factory.h"

namespace zorBluetooth {

// The drivers present in this program, one factory per API kind. A driver registers itself, from
// a static initialiser or from an explicit call at start-up; the manager looks kinds up here and
// never names a driver.
class CzorRadioFactoryRegistry {
public:
    // Replaces the factory an earlier call gave for the kind.
    static void Register(std::int32_t apiKind, std::shared_ptr<CzorRadioFactory> factory);
    static void Unregister(std::int32_t apiKind);
    // Null when no driver of that kind is present.
    static std::shared_ptr<CzorRadioFactory> Find(std::int32_t apiKind);
    // Every present driver's Diagnose, in the order of their API kinds.
    static std::vector<std::string> Diagnose();
};

}  // namespace zorBluetooth
