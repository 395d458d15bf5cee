#pragma once

#include <functional>
#include <thread>

#include <QObject>

#include "app/version_check.h"

namespace vondrel::ui {

// Asks the version question on a thread of its own, so a slow or absent network never freezes
// the window, and hands the reply to `onReply` on the context object's thread.
class BackgroundVersionCheck {
public:
    BackgroundVersionCheck() = default;
    // Waits for a question still under way (its time limits are a few seconds).
    ~BackgroundVersionCheck();
    BackgroundVersionCheck(const BackgroundVersionCheck&) = delete;
    BackgroundVersionCheck& operator=(const BackgroundVersionCheck&) = delete;

    void Start(std::function<UpdateReply()> question, QObject* context, std::function<void(UpdateReply)> onReply);

private:
    std::thread thread_;
};

}  // namespace vondrel::ui
