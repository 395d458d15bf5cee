#pragma once

#include <cstdint>

#include "app/status_view.h"

namespace vondrel {

// The window of the headless front end: every message box and every change of the status picture
// becomes a line on stdout. Informational boxes are answered at once, questions with Cancel, and
// nothing is ever chosen in a dialog.
class ConsoleView final : public StatusView {
public:
    void SetLabelText(Label, std::string_view) override {}
    void SetButtonImage(Button, std::int32_t) override {}
    void Repaint(std::int32_t statusIcon) override;
    void RepaintDeviceLabel() override {}
    void FlashCaption() override {}
    void ShowMinimized() override {}
    MessageResult ShowMessage(std::string_view text, std::string_view caption, MessageStyle style) override;
    void OpenUrl(std::string_view url) override;
    std::optional<Registration> ChooseDevice() override;
    std::optional<std::string> ChooseLanguage(std::string_view current) override;

private:
    std::int32_t shownIcon_ = -1;
};

}  // namespace vondrel
