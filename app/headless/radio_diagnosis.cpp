/*
 * Builds the message for a missing radio: the registry's diagnosis lines, each made printable and
 * indented under a heading, or fixed advice when there are none.
 */
#include "app/headless/radio_diagnosis.h"

#include <vector>

#include "app/headless/terminal_text.h"
#include "framework/bluetooth/radio_factory_registry.h"

namespace vondrel::headless {

std::string ExplainMissingRadio() {
    const std::vector<std::string> lines = zorBluetooth::CzorRadioFactoryRegistry::Diagnose();
    // An empty diagnosis gets the general advice about the dongle, its port variable and the
    // computer's adapter.
    if (lines.empty()) {
        return "No Bluetooth Low Energy radio found: plug in the BLED112 dongle (or name its port in "
               "VONDREL_BLED112_PORTS), or switch on this computer's Bluetooth adapter (bluetoothctl power on; "
               "rfkill unblock bluetooth) and make sure the bluetooth service runs.";
    }
    std::string text = "No Bluetooth Low Energy radio could be used:";
    for (const std::string& line : lines) {
        text += "\n  ";
        text += Printable(line);
    }
    return text;
}

}  // namespace vondrel::headless
