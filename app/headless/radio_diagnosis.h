#pragma once

#include <string>

namespace vondrel::headless {

// Why no Bluetooth Low Energy radio could be used: what the drivers present have to say, one line
// per thing each found (a dongle's port), or what to try when none found anything.
std::string ExplainMissingRadio();

}  // namespace vondrel::headless
