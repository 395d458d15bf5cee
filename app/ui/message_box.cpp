#include "app/ui/message_box.h"

#include <QApplication>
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

// A box with the same words that is open now, waiting in a nested loop further down the stack.
QMessageBox* OpenBox(const QString& text, const QString& caption) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() && box->text() == text && box->windowTitle() == caption) return box;
    }
    return nullptr;
}

}  // namespace

MessageResult ShowMessageBox(QWidget* parent, std::string_view text, std::string_view caption, MessageStyle style) {
    // A timer that fires while its own box is open (the discovery every 7.5 s with no radio) would
    // otherwise pile the same box up again and again: the open one stands for them all.
    if (QMessageBox* open = OpenBox(Text(text), Text(caption))) {
        open->raise();
        open->activateWindow();
        return style.buttons == MessageButtons::OkCancel ? MessageResult::Cancel : MessageResult::Ok;
    }
    QMessageBox box(parent);
    box.setWindowTitle(Text(caption));
    // The text may come from a text file, a device or a server: markup in it is shown, never
    // obeyed (an image tag can name a file that reads without end).
    box.setTextFormat(Qt::PlainText);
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
