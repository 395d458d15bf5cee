#include "app/ui/background_version_check.h"

#include <QMetaObject>

namespace vondrel::ui {

BackgroundVersionCheck::~BackgroundVersionCheck() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundVersionCheck::Start(std::function<UpdateReply()> question, QObject* context,
                                   std::function<void(UpdateReply)> onReply) {
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([question = std::move(question), context, onReply = std::move(onReply)] {
        UpdateReply reply = question();
        // Queued to the context's thread; dropped if the context is gone by then.
        QMetaObject::invokeMethod(
            context, [onReply, reply = std::move(reply)] { onReply(reply); }, Qt::QueuedConnection);
    });
}

}  // namespace vondrel::ui
