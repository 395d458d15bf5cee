#pragma once

// What the window tests share: the controller's files in a temporary folder, screenshots, texts by
// key, controls by number, message boxes answered as they appear and dialogs driven while open.
#include <chrono>
#include <functional>
#include <string_view>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/texts.h"
#include "app/vondrel_dlg.h"
#include "tests/app/scoped_env.h"
#include "tests/app/temp_dir.h"
#include "tests/support/deadline.h"

namespace vondrel::ui {

inline constexpr int kDeadlineMs = std::chrono::milliseconds(testsupport::kDeadline).count();

inline ControllerSetup SetupIn(const TempDir& dir) {
    return ControllerSetup{dir / "state", dir / "RawData_pipe", UpdateServer{}, [](std::string_view) {}};
}

inline void SaveScreenshot(QWidget& widget, const QString& name) {
    QDir().mkpath(VONDREL_SCREENSHOTS);
    ASSERT_TRUE(widget.grab().save(QString(VONDREL_SCREENSHOTS) + "/" + name + ".png")) << name.toStdString();
}

inline QString Text(std::string_view key) {
    return QString::fromStdString(LookupText(key));
}

// The words a tooltip shows: what looks like markup is taken for rich text, as QToolTip takes it.
inline QString ToolTipShown(const QWidget& widget) {
    const QString tip = widget.toolTip();
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument shown;
    shown.setHtml(tip);
    return shown.toPlainText();
}

// Answers the message boxes as they appear, recording their texts; a box may be held open while
// `hold` says so.
class BoxAnswerer {
public:
    BoxAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start(20);
    }

    std::function<bool(const QString& text)> hold = [](const QString&) { return false; };
    QStringList seen;

    bool Saw(const QString& text) const { return seen.contains(text); }
    static QList<QMessageBox*> OpenBoxes() {
        QList<QMessageBox*> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) open << box;
        }
        return open;
    }
    static bool AnyOpen() { return !OpenBoxes().isEmpty(); }

private:
    void Answer() {
        for (QMessageBox* box : OpenBoxes()) {
            if (!box->property("seen").toBool()) {
                box->setProperty("seen", true);
                seen << box->text();
            }
            if (!hold(box->text())) box->done(QMessageBox::Ok);
        }
    }

    QTimer timer_;
};

// Runs `step` on the dialog of type D while it is open (its own modal loop runs the test), until
// the dialog closes. A message box opened by a step runs a nested loop: the step is not re-entered.
template <typename D>
class DialogDriver {
public:
    explicit DialogDriver(std::function<void(D&)> step) : step_(std::move(step)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (busy_) return;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<D*>(widget);
                if (dialog == nullptr || !dialog->isVisible()) continue;
                busy_ = true;
                step_(*dialog);
                busy_ = false;
                return;
            }
        });
        timer_.start(30);
    }

private:
    std::function<void(D&)> step_;
    QTimer timer_;
    bool busy_ = false;
};

// Rejects any open dialog of type D once the test's deadline has passed, so that a test whose
// steps never close it fails instead of hanging.
template <typename D>
class DialogDeadline {
public:
    DialogDeadline() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<D*>(widget)) dialog->reject();
            }
        });
        timer_.start(kDeadlineMs);
    }

private:
    QTimer timer_;
};

template <typename T>
T* Control(QWidget& window, const char* number) {
    T* control = window.findChild<T*>(number);
    EXPECT_NE(control, nullptr) << "control " << number;
    return control;
}

}  // namespace vondrel::ui
