#include "app/ui/message_box.h"

#include <QMessageBox>

namespace vondrel::ui {

namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MessageResult ShowMessageBox(QWidget* parent, std::string_view text, std::string_view caption, MessageStyle style) {
    QMessageBox box(parent);
    box.setWindowTitle(Text(caption));
    box.setText(Text(text));
    box.setIcon(IconOf(style.icon));
    if (style.buttons == MessageButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.setDefaultButton(QMessageBox::Ok);
    if (style.topmost) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (style.setForeground) {
        box.show();
        box.raise();
        box.activateWindow();
    }
    return box.exec() == QMessageBox::Ok ? MessageResult::Ok : MessageResult::Cancel;
}

}  // namespace vondrel::ui
