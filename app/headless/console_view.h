#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "app/status_image.h"
#include "app/status_view.h"
#include "app/trace.h"

namespace vondrel {

// The window of the headless front end: every message box becomes a line for a person on stdout,
// and the status picture the battery or charging state in words when it changes. Informational
// boxes are answered at once, questions with Cancel, and nothing is ever chosen in a dialog.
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

    // The controller's state, which tells charging apart from the R37's battery readings meanwhile.
    void Follow(const StatusImageState& status) { status_ = &status; }

    // While no language has been chosen, the first message from the window's texts is preceded, once,
    // by a note in English that they are in Korean and how to switch.
    void NoteDefaultLanguage(bool due) { languageNoteDue_ = due; }

    // Whether no radio was found since the last call.
    bool TakeRadioMissing() { return std::exchange(radioMissing_, false); }

    // The controller's trace lines: on stdout, marked and made printable, when `shown`; else dropped.
    static TraceSink Trace(bool shown);

private:
    const StatusImageState* status_ = nullptr;
    std::string_view shownWords_;
    bool languageNoteDue_ = false;
    bool radioMissing_ = false;
    // The charging warning has been shown since the device last reported that it charges.
    bool chargingWarned_ = false;
};

}  // namespace vondrel
