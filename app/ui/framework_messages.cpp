/*
 * Hooks the framework's wake-up descriptor for this thread into Qt's loop, so each time it turns
 * readable PumpMessages runs on the GUI thread.
 */
#include "app/ui/framework_messages.h"

#include <QEventLoop>
#include <QTimer>

#include "app/trace.h"
#include "platform/message_pump.h"

namespace vondrel::ui {

FrameworkMessages::FrameworkMessages(QObject* parent) : QObject(parent) {
    const int fd = platform::MessageWakeFd();
    if (fd < 0) {
        TraceLine("no message queue for the window's thread: Bluetooth events cannot arrive");
        return;
    }
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] { platform::PumpMessages(); });
}

void FrameworkMessages::RunFor(unsigned milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // Blocks the caller while timers and painting still run. ExcludeUserInputEvents holds clicks
    // back until the timer quits the loop.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace vondrel::ui
