#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zorCommon {
class CzorHardwareChangeMessage;
}

namespace zorBluetooth {

class CzorBluetoothManager;
class CzorBluetoothRadio;

// What a driver gives the manager for its API kind: the radios it can open and how to make them.
class CzorRadioFactory {
public:
    virtual ~CzorRadioFactory() = default;

    // The names of the radios present now, in the stack's own order: one per dongle, one for a
    // stack, none when the stack is absent.
    virtual std::vector<std::string> Enumerate() = 0;

    // For a serial-port device that just arrived: true and the name of the radio it makes when it
    // belongs to this driver. Stacks without hot-plug keep the default.
    virtual bool GetHotPlugName(const zorCommon::CzorHardwareChangeMessage& arrival, std::string& name) {
        (void)arrival;
        name.clear();
        return false;
    }

    // A closed radio of the given name, or null when it cannot be made.
    virtual std::unique_ptr<CzorBluetoothRadio> CreateRadio(CzorBluetoothManager& manager, const std::string& name) = 0;
};

}  // namespace zorBluetooth
