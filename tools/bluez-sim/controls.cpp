/*
 * Parses one control line and carries it out on the simulator for the chosen devices, trying the
 * GATT commands before its own.
 */
#include "tools/bluez-sim/controls.h"

#include <sstream>

#include "tools/bluez-sim/gatt_controls.h"

namespace bluezsim {

Controls::Controls(Simulator& simulator, std::vector<ControlledDevice> devices)
    : simulator_(simulator), devices_(std::move(devices)) {}

std::string Controls::Apply(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    // A blank line returns an empty string, not an error.
    if (words.empty()) return {};
    const std::string command = words.front();
    if (command == "help") return kHelp;
    // GATT commands are handled elsewhere; only lines they decline reach the checks below.
    if (auto done = ApplyGattCommand(simulator_, devices_, words)) return *done;
    if (command != "empty" && command != "close-notify") return "error: unknown command \"" + command + "\"; type help";
    if (words.size() > 2) return "error: " + command + " takes only a device";

    std::vector<const ControlledDevice*> chosen;
    for (const ControlledDevice& device : devices_) {
        // Without a name every device is chosen; with one, only devices of that exact name.
        if (words.size() == 1 || device.name == words[1]) chosen.push_back(&device);
    }
    if (chosen.empty()) return "error: no device \"" + words[1] + "\"";
    std::string done;
    for (const ControlledDevice* device : chosen) {
        if (command == "empty") {
            done += device->name + (simulator_.SendEmptyNotification(device->address, device->data)
                                        ? ": empty notification sent\n"
                                        : ": no link, or its data notifications are off\n");
        } else {
            done += device->name + (simulator_.CloseNotifySocket(device->address, device->data)
                                        ? ": notification socket closed\n"
                                        : ": no acquired socket for its data notifications\n");
        }
    }
    // Each device adds one line ending in a newline. The last newline is dropped so the reply ends
    // without one.
    done.pop_back();
    return done;
}

}  // namespace bluezsim
