/*
 * Test doubles for the controller's outputs. RecordingView turns each StatusView call into one
 * text line in calls and answers boxes and choosers from fields the test sets beforehand.
 * TraceLines collects trace output behind a mutex, so driver threads can write to it.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/status_view.h"
#include "app/trace.h"

namespace vondrel::testing_support {

// A window that writes down what the controller asks of it, one line per call, and answers
// message boxes and dialogs from what the test prepared.
class RecordingView final : public StatusView {
public:
    void SetLabelText(Label label, std::string_view text) override {
        Note(TraceJoin("label ", static_cast<std::int32_t>(label), " ", text));
    }
    void SetButtonImage(Button button, std::int32_t image) override {
        Note(TraceJoin("button ", static_cast<std::int32_t>(button), " ", image));
    }
    void Repaint(std::int32_t icon) override {
        statusIcon = icon;
        Note(TraceJoin("repaint ", icon));
    }
    void RepaintDeviceLabel() override { Note("repaint label"); }
    void FlashCaption() override { Note("flash"); }
    void ShowMinimized() override { Note("minimize"); }
    // The line is written before whileBoxShown runs, so anything that callback triggers is logged
    // after the box. Answers are taken front first, and an empty queue answers Ok.
    MessageResult ShowMessage(std::string_view text, std::string_view caption, MessageStyle style) override {
        Note(TraceJoin("box [", text, "] [", caption, "] ", StyleText(style)));
        if (whileBoxShown) whileBoxShown();
        if (answers.empty()) return MessageResult::Ok;
        const MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void OpenUrl(std::string_view url) override { Note(TraceJoin("open ", url)); }
    // Returns whatever the test prepared; an empty chosenDevice makes the choice come back empty.
    std::optional<Registration> ChooseDevice() override {
        Note("choose device");
        return chosenDevice;
    }
    std::optional<std::string> ChooseLanguage(std::string_view current) override {
        Note(TraceJoin("choose language ", current));
        return chosenLanguage;
    }

    // Builds buttons first, then the icon found by its enum value, then topmost and foreground in
    // that order; e.g. an Ok box with topmost and foreground and the first icon value gives "ok
    // topmost foreground".
    static std::string StyleText(MessageStyle style) {
        std::string text = style.buttons == MessageButtons::Ok ? "ok" : "ok-cancel";
        // The first entry is empty, so that icon value adds nothing to the text.
        constexpr const char* kIcons[] = {"", " error", " information", " question"};
        text += kIcons[static_cast<int>(style.icon)];
        if (style.topmost) text += " topmost";
        if (style.setForeground) text += " foreground";
        return text;
    }

    // Lines of calls whose text starts with prefix.
    std::vector<std::string> Calls(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            if (call.starts_with(prefix)) found.push_back(call);
        }
        return found;
    }

    std::vector<std::string> calls;
    std::deque<MessageResult> answers;
    std::optional<Registration> chosenDevice;
    std::optional<std::string> chosenLanguage;
    // The icon last passed to Repaint, or -1 before the first repaint.
    std::int32_t statusIcon = -1;
    // Runs while a message box is open, as a window's own message loop would.
    std::function<void()> whileBoxShown;

private:
    // Every override goes through here, so calls holds the full order of view requests.
    void Note(std::string call) { calls.push_back(std::move(call)); }
};

// Trace lines, from any thread.
class TraceLines {
public:
    // The sink captures this, so the TraceLines must outlive whatever holds the sink; each line is
    // appended under lock_ because it may come from any thread.
    TraceSink Sink() {
        return [this](std::string_view line) {
            std::lock_guard guard(lock_);
            lines_.emplace_back(line);
        };
    }
    // Returns a copy under lock_, so callers never see the vector change mid-read.
    std::vector<std::string> lines() {
        std::lock_guard guard(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace vondrel::testing_support
