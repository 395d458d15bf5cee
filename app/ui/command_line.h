#pragma once

#include <optional>
#include <ostream>

namespace vondrel::ui {

// The window program's own options, looked at before Qt starts, so that they work without a
// display: the exit status when the command line is answered here (--help, --version, a usage
// error), or nothing when the window is to open. Qt's own options pass through to Qt.
std::optional<int> AnswerCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace vondrel::ui
