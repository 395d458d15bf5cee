/*
 * Draws a clickable button from a pixmap scaled to fit the widget. A rounded overlay darkens the
 * button while it is pressed or lightens it under the mouse, and a dashed outline appears only
 * when focus came from the keyboard. The caption is never painted; it serves as the accessible
 * name and the tooltip.
 */
#include "app/ui/picture_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

namespace vondrel::ui {

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void PictureButton::setPicture(const QPixmap& picture, const QString& caption) {
    picture_ = picture;
    setText(caption);
    setAccessibleName(caption);
    // A tooltip takes anything that looks like markup for rich text: the caption, from a text file,
    // is made into rich text that shows it as it is.
    setToolTip(Qt::convertFromPlainText(caption));
    update();
}

QSize PictureButton::sizeHint() const {
    // Uses the pixmap's device-independent size, so a 2x pixmap of 160 by 80 physical pixels asks
    // for 80 by 40.
    return picture_.isNull() ? QSize(40, 40) : picture_.deviceIndependentSize().toSize();
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
    // Any key press shows the focus outline, even when focus first came from a mouse click.
    focusShown_ = true;
    update();
    // Return and Enter click the button here; other keys, such as Space, keep the base class's
    // handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PictureButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Mouse or window activation focus hides the outline, so clicking a button leaves no dashed
    // frame.
    focusShown_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (!picture_.isNull()) {
        // Keeps the aspect ratio and centres the picture: an 80 by 40 picture in a 100 by 100
        // button is drawn 100 by 50, starting at y 25.
        const QSizeF size = picture_.deviceIndependentSize().scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF target(area.center() - QPointF(size.width(), size.height()) / 2, size);
        p.drawPixmap(target, picture_, picture_.rect());
    }
    QPainterPath shape;
    // Inset by 1.5 so the 2-pixel focus pen stays inside the widget; the corner radius is 22% of
    // the height.
    shape.addRoundedRect(area.adjusted(1.5, 1.5, -1.5, -1.5), height() * 0.22, height() * 0.22);
    if (isDown()) {
        p.fillPath(shape, QColor(0, 0, 0, 40));
    } else if (underMouse()) {
        p.fillPath(shape, QColor(255, 255, 255, 36));
    }
    if (hasFocus() && focusShown_) {
        p.setPen(QPen(QColor(255, 170, 0), 2, Qt::DashLine));
        p.drawPath(shape);
    }
}

}  // namespace vondrel::ui
