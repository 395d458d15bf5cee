#pragma once

#include <string_view>

#include <QWidget>

#include "app/status_view.h"

namespace vondrel::ui {

// A modal box in the given style: its buttons, icon, kept above other windows (topmost) and
// brought to the front (set foreground). Runs a nested event loop, so framework events keep arriving.
MessageResult ShowMessageBox(QWidget* parent, std::string_view text, std::string_view caption, MessageStyle style);

}  // namespace vondrel::ui
