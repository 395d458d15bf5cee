#pragma once

#include <string>

namespace vondrel::headless {

// Why no Bluetooth Low Energy radio could be used, one line per dongle port known (udev's and
// those of VONDREL_BLED112_PORTS), each with what to do about it.
std::string ExplainMissingRadio();

}  // namespace vondrel::headless
