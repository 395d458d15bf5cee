#include "app/headless/radio_diagnosis.h"

#include <vector>

#include "app/headless/terminal_text.h"
#include "drivers/bled112/bled112_enumeration.h"
#include "drivers/bled112/bled112_port_check.h"

namespace vondrel::headless {
namespace {

using zorBluetooth::Bled112PortState;

const char* Explanation(Bled112PortState state) {
    switch (state) {
    case Bled112PortState::Missing:
        return "no such device: is the dongle plugged in, and is VONDREL_BLED112_PORTS right?";
    case Bled112PortState::AccessDenied:
        return "permission denied. Either install the udev rule 70-vondrel-bled112.rules (see the README) and "
               "plug the dongle in again, or join the dialout group (sudo usermod -aG dialout $USER) and log in "
               "again.";
    case Bled112PortState::InUse:
        return "in use by another program; another Vondrel may hold it (a \"vondrel-headless run\", the "
               "vondrel-headless service or the window).";
    case Bled112PortState::NotATerminal:
        return "not a serial port.";
    case Bled112PortState::OpenFailed:
        return "cannot be opened.";
    case Bled112PortState::Usable:
        break;
    }
    return "opens, but no BLED112 answered on it: is it another kind of device, or is ModemManager probing it?";
}

}  // namespace

std::string ExplainMissingRadio() {
    const std::vector<std::string> ports = zorBluetooth::EnumerateBled112Ports();
    if (ports.empty()) {
        return "No Bluetooth Low Energy radio found: plug in the BLED112 dongle (or name its port in "
               "VONDREL_BLED112_PORTS), or switch on this computer's Bluetooth adapter (bluetoothctl power on; "
               "rfkill unblock bluetooth) and make sure the bluetooth service runs.";
    }
    std::string text = "No Bluetooth Low Energy radio could be used:";
    for (const std::string& port : ports) {
        text += "\n  ";
        text += Printable(port);
        text += ": ";
        text += Explanation(zorBluetooth::CheckBled112Port(port));
    }
    return text;
}

}  // namespace vondrel::headless
