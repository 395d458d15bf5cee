#pragma once

#include <chrono>

namespace testsupport {

// How long a test waits for something that should happen. Only a failing test waits this long,
// so it is generous enough for a loaded machine and a sanitizer build.
inline constexpr std::chrono::seconds kDeadline{20};

}  // namespace testsupport
