#pragma once

#include <string>
#include <string_view>

namespace vondrel::headless {

// Text from outside (an advertised name, a state file) made safe for a terminal line: control
// characters, C1 controls and bytes that are no UTF-8 become '?', so that nothing can move the
// cursor, set the title or clear the screen; so does each invisible format character (a
// right-to-left override, a zero-width space), so that what is shown is what the text holds.
std::string Printable(std::string_view text);

}  // namespace vondrel::headless
