#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state_files.h"

namespace vondrel {

// The labels of the main window whose text the controller sets.
enum class Label : std::int32_t {
    RegisteredDeviceCaption = 1004,
    DeviceName = 1005,
};

// The picture buttons whose image the controller chooses.
enum class Button : std::int32_t {
    Register = 1000,
    Connect = 1001,
    Disconnect = 1002,
};

enum class MessageButtons { Ok, OkCancel };
enum class MessageIcon { None, Error, Information, Question };

struct MessageStyle {
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
    bool topmost = false;
    bool setForeground = false;

    friend bool operator==(const MessageStyle&, const MessageStyle&) = default;
};

enum class MessageResult { Ok, Cancel };

// What the controller needs from its window. Every call comes on the controller's thread.
class StatusView {
public:
    virtual ~StatusView() = default;

    virtual void SetLabelText(Label label, std::string_view text) = 0;
    // image: the picture's number (see button_images.h).
    virtual void SetButtonImage(Button button, std::int32_t image) = 0;
    // Redraws the window, whose status picture is now statusIcon.
    virtual void Repaint(std::int32_t statusIcon) = 0;
    // Redraws only the device name label.
    virtual void RepaintDeviceLabel() = 0;
    // Flashes the caption once.
    virtual void FlashCaption() = 0;
    virtual void ShowMinimized() = 0;
    // Modal; returns the button pressed.
    virtual MessageResult ShowMessage(std::string_view text, std::string_view caption, MessageStyle style) = 0;
    // Opens a web page in the user's browser.
    virtual void OpenUrl(std::string_view url) = 0;

    // The registration dialog, modal: the device chosen, or nothing when it was cancelled.
    virtual std::optional<Registration> ChooseDevice() = 0;
    // The language dialog, modal, starting at the current code: the code chosen, or nothing.
    virtual std::optional<std::string> ChooseLanguage(std::string_view current) = 0;
};

}  // namespace vondrel
