#pragma once

#include <string>

#include "drivers/bled112/bled112_device.h"

namespace zorBluetooth {

// The real device object with its event entry open, to hand it packets the simulator never sends.
class ProbedDevice : public CzorBled112Device {
public:
    using CzorBled112Device::CzorBled112Device;
    using CzorBled112Device::ProcessEvent;

    // Before the reader thread could meet a half-destroyed object.
    ~ProbedDevice() override {
        if (IsOpen()) Close(0);
    }
};

}  // namespace zorBluetooth
