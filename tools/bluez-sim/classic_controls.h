#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/bluez-sim/classic_device.h"

namespace bluezsim {

// The classic device's commands, beside the other controls:
//   hang-up   every RFCOMM link ends in order
//   hold      the links stop reading
//   cut       every RFCOMM link is cut; what the device had not read makes it a reset
class ClassicControls {
public:
    static constexpr char kHelp[] = "classic device: hang-up | hold | cut\n";

    explicit ClassicControls(ClassicDevice& device) : device_(device) {}

    // What the command did; nothing when it is not one of these.
    std::optional<std::string> Apply(std::string_view line);

private:
    ClassicDevice& device_;
};

}  // namespace bluezsim
