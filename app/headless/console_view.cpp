#include "app/headless/console_view.h"

#include <string>

#include "app/headless/radio_diagnosis.h"
#include "app/headless/terminal_text.h"
#include "app/status_image.h"
#include "app/text_keys.h"
#include "app/texts.h"

namespace vondrel {

namespace {

using headless::Printable;

// The status picture in words; empty for the pictures without a device.
const char* BatteryWords(std::int32_t statusIcon) {
    switch (statusIcon) {
    case statusimage::kR31Good:
        return "battery good";
    case statusimage::kR31Medium:
        return "battery medium";
    case statusimage::kR31Low:
        return "battery low";
    case statusimage::kR31Charging:
    case statusimage::kR37Charging:
        return "charging";
    case statusimage::kR37Full:
        return "battery high (80 % or more)";
    case statusimage::kR37High:
        return "battery 61 to 79 %";
    case statusimage::kR37Medium:
        return "battery 52 to 60 %";
    case statusimage::kR37Low:
        return "battery low (below 52 %)";
    default:
        return "";
    }
}

}  // namespace

void ConsoleView::Repaint(std::int32_t statusIcon) {
    if (statusIcon == shownIcon_) return;
    shownIcon_ = statusIcon;
    if (const std::string_view words = BatteryWords(statusIcon); !words.empty()) TraceLine(words);
}

MessageResult ConsoleView::ShowMessage(std::string_view text, std::string_view, MessageStyle style) {
    // The controller only knows that no radio was found; a person needs to know why.
    if (!text.empty() && text == LookupText(textkey::kDongleError)) {
        TraceLine(headless::ExplainMissingRadio());
    } else {
        // One line per box, whatever line breaks the text holds.
        std::string line(text);
        for (char& c : line) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        TraceLine(Printable(line));
    }
    return style.buttons == MessageButtons::Ok ? MessageResult::Ok : MessageResult::Cancel;
}

void ConsoleView::OpenUrl(std::string_view url) {
    TraceLine("A newer version is available: " + Printable(url));
}

std::optional<Registration> ConsoleView::ChooseDevice() {
    TraceLine("No device is registered: run \"vondrel-headless register ADDRESS\" first.");
    return std::nullopt;
}

std::optional<std::string> ConsoleView::ChooseLanguage(std::string_view) {
    return std::nullopt;
}

TraceSink ConsoleView::Trace(bool shown) {
    if (!shown) return [](std::string_view) {};
    return [](std::string_view line) { TraceLine("trace: " + Printable(line)); };
}

}  // namespace vondrel
