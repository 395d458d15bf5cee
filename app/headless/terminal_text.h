#pragma once

#include <string>
#include <string_view>

namespace vondrel::headless {

// Text from outside (an advertised name, a state file) made safe for a terminal line: control
// characters, C1 controls and bytes that are no UTF-8 become '?', so that nothing can move the
// cursor, set the title or clear the screen.
std::string Printable(std::string_view text);

}  // namespace vondrel::headless
