#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace vondrel::ui {

// Delivers the framework's messages for the GUI thread from Qt's event loop: whenever the thread's
// wake-up descriptor turns readable its messages are pumped, in nested loops (message boxes) too.
class FrameworkMessages : public QObject {
    Q_OBJECT
public:
    explicit FrameworkMessages(QObject* parent = nullptr);

    // Runs Qt's loop for that long with user input held back until it ends: the window keeps
    // painting and framework events keep arriving, but no button can start another command while
    // one is waiting here.
    static void RunFor(unsigned milliseconds);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vondrel::ui
