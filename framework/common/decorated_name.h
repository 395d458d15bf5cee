#pragma once

#include <string>
#include <string_view>

namespace zorSync {

// The process-private form of an object name: name + "_" + process id in 16 lower-case hex digits.
std::string DecoratedName(std::string_view name);

}  // namespace zorSync
