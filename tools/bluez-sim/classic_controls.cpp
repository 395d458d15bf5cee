#include "tools/bluez-sim/classic_controls.h"

#include <sstream>

namespace bluezsim {

std::optional<std::string> ClassicControls::Apply(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::string command;
    std::string extra;
    in >> command;
    if (command != "hang-up" && command != "hold" && command != "cut") return std::nullopt;
    if (in >> extra) return "error: " + command + " takes nothing more";
    const size_t links = device_.Links();
    if (command == "hang-up") {
        device_.HangUp();
        return "classic device: " + std::to_string(links) + " link(s) closed";
    }
    if (command == "hold") {
        device_.Hold();
        return "classic device: " + std::to_string(links) + " link(s) no longer read";
    }
    device_.Cut();
    return "classic device: " + std::to_string(links) + " link(s) cut";
}

}  // namespace bluezsim
