#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zorCommon {
class CzorMessage;
}

namespace zorBluetooth {

class CzorBluetoothManager;
class CzorBluetoothRadio;

// A radio that came or went while a manager is open. Name is one that Enumerate would give.
struct zorRadioChange {
    std::string Name;
    bool Arrived = false;
};

// What a driver gives the manager for its API kind: the radios it can open and how to make them.
class CzorRadioFactory {
public:
    virtual ~CzorRadioFactory() = default;

    // The names of the radios present now, in the stack's own order: one per dongle, one for a
    // stack, none when the stack is absent.
    virtual std::vector<std::string> Enumerate() = 0;

    // A closed radio of the given name, or null when it cannot be made.
    virtual std::unique_ptr<CzorBluetoothRadio> CreateRadio(CzorBluetoothManager& manager, const std::string& name) = 0;

    // Hot-plug, for a driver that learns of its radios' coming and going from the messages every
    // open receiver gets (the device monitor's serial-port changes): true and the change when
    // `message` tells of one of its radios. A driver that watches its stack itself reports with
    // ReportRadioChange instead and keeps this default.
    virtual bool GetRadioChange(const zorCommon::CzorMessage& message, zorRadioChange& change) {
        (void)message;
        (void)change;
        return false;
    }

    // For a person wondering why no radio of this kind could be used: one line for each thing the
    // driver found (a port, an adapter), saying what stands in the way and what to do about it;
    // none when it has nothing to say.
    virtual std::vector<std::string> Diagnose() const { return {}; }
};

}  // namespace zorBluetooth
