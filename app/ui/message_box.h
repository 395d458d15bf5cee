#pragma once

#include <string_view>

#include <QWidget>

#include "app/status_view.h"

namespace vondrel::ui {

// A modal box in the given style: its buttons, icon, kept above other windows (topmost) and
// brought to the front (set foreground). Runs a nested event loop, so framework events keep arriving.
// While a box with the same text and caption is open, no second one is stacked on it: that box is
// raised and the call returns at once with OK (Cancel for an OK/Cancel question, which is left to
// the open box).
MessageResult ShowMessageBox(QWidget* parent, std::string_view text, std::string_view caption, MessageStyle style);

}  // namespace vondrel::ui
