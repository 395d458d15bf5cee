#include "app/headless/console_view.h"

#include <string>

#include "app/trace.h"

namespace vondrel {

void ConsoleView::Repaint(std::int32_t statusIcon) {
    if (statusIcon == shownIcon_) return;
    shownIcon_ = statusIcon;
    TraceLine(TraceJoin("status image ", statusIcon));
}

MessageResult ConsoleView::ShowMessage(std::string_view text, std::string_view caption, MessageStyle style) {
    // One line per box, whatever line breaks the text holds.
    std::string line = TraceJoin("message [", caption, "] ", text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    TraceLine(line);
    return style.buttons == MessageButtons::Ok ? MessageResult::Ok : MessageResult::Cancel;
}

void ConsoleView::OpenUrl(std::string_view url) {
    TraceLine(TraceJoin("open ", url));
}

std::optional<Registration> ConsoleView::ChooseDevice() {
    TraceLine("no device registered: run \"vondrel-headless register ADDRESS\" first");
    return std::nullopt;
}

std::optional<std::string> ConsoleView::ChooseLanguage(std::string_view) {
    return std::nullopt;
}

}  // namespace vondrel
