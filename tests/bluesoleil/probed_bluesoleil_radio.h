/*
 * Makes the radio's driver operations callable from tests by raising them to public with
 * using-declarations, and inherits the base constructors unchanged.
 */
#pragma once

#include "drivers/bluesoleil/bluesoleil_radio.h"

namespace zorBluetooth {

// The real radio with its driver operations open to the tests.
class ProbedBlueSoleilRadio : public CzorBlueSoleilRadio {
public:
    using CzorBlueSoleilRadio::CzorBlueSoleilRadio;
    using CzorBlueSoleilRadio::GetAddress;
    using CzorBlueSoleilRadio::GetCod;
    using CzorBlueSoleilRadio::GetConnectable;
    using CzorBlueSoleilRadio::GetDiscoverable;
    using CzorBlueSoleilRadio::GetHciVersion;
    using CzorBlueSoleilRadio::GetLmpVersion;
    using CzorBlueSoleilRadio::GetManufacturer;
    using CzorBlueSoleilRadio::GetName;
    using CzorBlueSoleilRadio::GetStatus2;
    using CzorBlueSoleilRadio::SetCod;
    using CzorBlueSoleilRadio::SetConnectable;
    using CzorBlueSoleilRadio::SetDiscoverable;
    using CzorBlueSoleilRadio::SetName;
    using CzorBlueSoleilRadio::SetSimplePairingMode;
    using CzorBlueSoleilRadio::TurnOff;
    using CzorBlueSoleilRadio::TurnOn;

    // Close is called while this derived object is still whole, before the base destructor runs,
    // so each test's radio is closed when it goes out of scope.
    ~ProbedBlueSoleilRadio() override { Close(); }
};

}  // namespace zorBluetooth
