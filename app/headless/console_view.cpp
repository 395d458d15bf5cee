#include "app/headless/console_view.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "app/headless/radio_diagnosis.h"
#include "app/headless/terminal_text.h"
#include "app/relay_thread.h"
#include "app/status_image.h"
#include "app/text_keys.h"
#include "app/texts.h"
#include "platform/runtime_dir.h"
#include "platform/unix_socket_endpoint.h"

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

// Why the relay could not start when something stands where its socket belongs: a restart alone,
// as the window's text asks, would not help. Empty for any other cause.
std::string TakenSocketText() {
    std::error_code ec;
    const std::filesystem::path socket = platform::RuntimeDirectory(ec) / RelayThread::kSocketName;
    if (ec || !platform::UnixSocketEndpoint::Taken(socket)) return {};
    return "Nothing can be relayed: a link, a file or another user's socket stands at " + Printable(socket.string()) +
           ", where the socket belongs. Remove it, then start again.";
}

// A message box as one line. The controller only knows that no radio was found, or that the relay
// could not start; a person needs to know why, and is told in English: `explained` says so.
std::string MessageLine(std::string_view text, bool& explained) {
    explained = true;
    if (text.empty()) return {};
    if (text == LookupText(textkey::kDongleError)) return headless::ExplainMissingRadio();
    if (text == LookupText(textkey::kIpcError)) {
        if (std::string taken = TakenSocketText(); !taken.empty()) return taken;
    }
    explained = false;
    // One line per box, whatever line breaks the text holds.
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return Printable(line);
}

}  // namespace

// A line when the state in words changes: charging once when it begins, not with every battery
// reading that comes meanwhile.
void ConsoleView::Repaint(std::int32_t statusIcon) {
    const bool device = statusIcon != statusimage::kR31NoDevice && statusIcon != statusimage::kR37NoDevice;
    const bool charging = device && status_ != nullptr && status_->charging;
    if (!charging) chargingWarned_ = false;
    const std::string_view words = charging ? "charging" : BatteryWords(statusIcon);
    if (words == shownWords_) return;
    shownWords_ = words;
    if (!words.empty()) TraceLine(words);
}

MessageResult ConsoleView::ShowMessage(std::string_view text, std::string_view, MessageStyle style) {
    const MessageResult answer = style.buttons == MessageButtons::Ok ? MessageResult::Ok : MessageResult::Cancel;
    if (!text.empty() && text == LookupText(textkey::kDontUseChargingState)) {
        // Once per charging, as the line that says so.
        if (std::exchange(chargingWarned_, true)) return answer;
    }
    if (!text.empty() && text == LookupText(textkey::kDongleError)) radioMissing_ = true;
    bool explained = false;
    const std::string line = MessageLine(text, explained);
    if (languageNoteDue_ && !explained) {
        languageNoteDue_ = false;
        TraceLine(
            "Note: these messages are in Korean until a language is chosen; \"vondrel-headless language en\" "
            "switches them to English (or cn, jp, ru).");
    }
    TraceLine(line);
    return answer;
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
