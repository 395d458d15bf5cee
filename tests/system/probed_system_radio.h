/*
 * Exposes the system radio's protected driver operations to tests by re-declaring them public, and
 * closes the radio when the test object is destroyed.
 */
#pragma once

#include "drivers/system/system_radio.h"

namespace zorBluetooth {

// The real radio with its driver operations open to the tests.
class ProbedSystemRadio : public CzorSystemRadio {
public:
    using CzorSystemRadio::CzorSystemRadio;
    using CzorSystemRadio::GetAddress;
    using CzorSystemRadio::GetCod;
    using CzorSystemRadio::GetConnectable;
    using CzorSystemRadio::GetDiscoverable;
    using CzorSystemRadio::GetName;
    using CzorSystemRadio::GetRemoteInRange;
    using CzorSystemRadio::GetStatus2;
    using CzorSystemRadio::SetCod;
    using CzorSystemRadio::SetConnectable;
    using CzorSystemRadio::SetDiscoverable;
    using CzorSystemRadio::SetName;
    using CzorSystemRadio::TurnOff;
    using CzorSystemRadio::TurnOn;

    // Close runs here, while this derived object still exists, before the base destructor runs.
    ~ProbedSystemRadio() override { Close(); }
};

}  // namespace zorBluetooth
