#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace vondrel::ui {

// A button drawn from its picture, which carries the caption. The caption text is its accessible
// name and tooltip, so screen readers and keyboard users can use it.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);

    void setPicture(const QPixmap& picture, const QString& caption);
    const QPixmap& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;
    // Enter presses the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QPixmap picture_;
    // The focus ring shows once the keyboard is used, not after a click or at start.
    bool focusShown_ = false;
};

}  // namespace vondrel::ui
