// The windows by keyboard alone: Tab walks the buttons and the list, Enter presses the default or
// focused button, Escape closes or cancels; and the message boxes' keys.
#include <algorithm>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/program.h"
#include "app/state_files.h"
#include "app/text_keys.h"
#include "app/ui/framework_messages.h"
#include "app/ui/language_setting.h"
#include "app/ui/message_box.h"
#include "app/ui/scan_dialog.h"
#include "app/ui/vondrel_window.h"
#include "tests/ui/window_test_support.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"

namespace vondrel::ui {
namespace {

QString FocusName() {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName() : QString("(none)");
}

// Presses `key` where the focus is and tells where the focus went.
QString Press(Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) return "(none)";
    QTest::keyClick(focus, key);
    return FocusName();
}

void ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(MainWindowKeyboard, TabWalksTheButtonsEnterPressesAndEscapeCloses) {
    TempDir dir;
    BoxAnswerer boxes;
    VondrelWindow window(SetupIn(dir));
    ShowActive(window);

    // Connect has the focus at start, and Tab goes round the four buttons.
    EXPECT_EQ(FocusName(), "1001");
    for (const char* next : {"1002", "1025", "1000", "1001"})
        EXPECT_EQ(Press(Qt::Key_Tab), next);
    EXPECT_EQ(Press(Qt::Key_Backtab), "1000");

    // Enter on the language button opens its dialog; there the arrow keys choose, Enter confirms.
    int languageDialogs = 0;
    {
        DialogDriver<LanguageSetting> driver([&](LanguageSetting& dialog) {
            ++languageDialogs;
            dialog.findChild<QRadioButton*>("1019")->setFocus();
            QTest::keyClick(dialog.findChild<QRadioButton*>("1019"), Qt::Key_Down);
            EXPECT_TRUE(dialog.findChild<QRadioButton*>("1020")->isChecked());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        EXPECT_EQ(Press(Qt::Key_Backtab), "1025");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    EXPECT_EQ(languageDialogs, 1);
    EXPECT_EQ(StateFiles(dir / "state").ReadLanguage(), "en");

    // Enter with the focus on no button presses Connect; with no device registered that leads to
    // registering, which finds no radio here.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, kDeadlineMs));
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(boxes.Saw(Text(textkey::kDongleError))) << boxes.seen.join(" | ").toStdString();

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, kDeadlineMs));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

TEST(LanguageDialogKeyboard, EscapeCancelsAsCancelDoes) {
    LanguageSetting dialog("jp");
    ShowActive(dialog);
    EXPECT_EQ(FocusName(), "1022");
    for (const char* next : {"1", "2"})
        EXPECT_EQ(Press(Qt::Key_Tab), next);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

class RegistrationKeyboardTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t kNear = 0x00A050000001;

    RegistrationKeyboardTest() {
        auto near = bled112sim::MakeR37(kNear);
        near.rssi = -50;
        auto far = bled112sim::MakeR31(0x00A050000002);
        far.rssi = -80;
        dongle_.AddDevice(std::move(near));
        dongle_.AddDevice(std::move(far));
    }

    bled112sim::Dongle dongle_;
    ScopedEnv ports_{"VONDREL_BLED112_PORTS", dongle_.port_path().c_str()};
    // The main window delivers the framework's messages; here the test does.
    FrameworkMessages messages_;
    BoxAnswerer boxes_;
};

TEST_F(RegistrationKeyboardTest, TabWalksListAndButtonsEnterAddsEscapeCancels) {
    {
        ScanDialog dialog;
        ShowActive(dialog);
        auto* list = dialog.findChild<QListWidget*>("1006");
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 2; }, kDeadlineMs))
            << list->count() << " rows; " << boxes_.seen.join(" | ").toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, kDeadlineMs));

        EXPECT_EQ(FocusName(), "1006");
        for (const char* next : {"1008", "2", "1006"})
            EXPECT_EQ(Press(Qt::Key_Tab), next);

        // Enter before a device is chosen asks for one, as Add does.
        list->clearSelection();
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(boxes_.Saw(Text(textkey::kSelectDevice)));
        EXPECT_TRUE(dialog.isVisible());

        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, kDeadlineMs));
        // The cursor on the first device with nothing chosen (as after Ctrl+Space on it). The list is
        // rebuilt on every sighting; the cursor stays on its device, so Down chooses the next one.
        list->clearSelection();
        list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        ASSERT_EQ(list->currentRow(), 0);
        ASSERT_TRUE(list->selectedItems().isEmpty());
        // Rows by address, the tooltip.
        const QString cursorDevice = list->item(0)->toolTip(), nextDevice = list->item(1)->toolTip();
        constexpr int kOldRow = Qt::UserRole + 10;
        for (int row = 0; row < list->count(); ++row)
            list->item(row)->setData(kOldRow, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 2 && !list->item(0)->data(kOldRow).isValid(); },
                                    kDeadlineMs));
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->toolTip(), cursorDevice);
        EXPECT_TRUE(list->selectedItems().isEmpty());
        QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->selectedItems().front()->toolTip(), nextDevice);
        // Space chooses the device under the cursor; it is no search that moves it.
        list->clearSelection();
        QTest::keyClick(list, Qt::Key_Space);
        ASSERT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->selectedItems().front()->toolTip(), nextDevice);
        EXPECT_EQ(list->currentItem()->toolTip(), nextDevice);
        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_TRUE(list->selectedItems().isEmpty());
        EXPECT_EQ(list->currentItem()->toolTip(), nextDevice);

        // End, then Home: the strongest device is selected wherever the cursor stood.
        QTest::keyClick(list, Qt::Key_End);
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        ASSERT_TRUE(dialog.chosen().has_value());
        EXPECT_EQ(dialog.chosen()->address, kNear);
    }
    ScanDialog dialog;
    ShowActive(dialog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.chosen().has_value());
}

TEST(MessageBoxKeyboard, EnterAnswersOkAndEscapeTheWayOutOfTheBox) {
    const struct {
        MessageButtons buttons;
        Qt::Key key;
        MessageResult result;
    } kCases[] = {
        {MessageButtons::OkCancel, Qt::Key_Return, MessageResult::Ok},
        {MessageButtons::OkCancel, Qt::Key_Escape, MessageResult::Cancel},
        {MessageButtons::Ok, Qt::Key_Return, MessageResult::Ok},
        {MessageButtons::Ok, Qt::Key_Escape, MessageResult::Ok},
    };
    for (const auto& [buttons, pressed, result] : kCases) {
        SCOPED_TRACE(testing::Message() << "key " << pressed);
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [key = pressed] {
            for (QMessageBox* box : BoxAnswerer::OpenBoxes())
                QTest::keyClick(box, key);
        });
        press.start(30);
        EXPECT_EQ(ShowMessageBox(nullptr, "Keys", kProgramName, MessageStyle{buttons}), result);
    }
}

TEST(MessageBoxes, TheSameBoxIsNotStackedOnItself) {
    qsizetype mostOpen = 0;
    bool asked = false;
    MessageResult again = MessageResult::Cancel;
    MessageResult question = MessageResult::Ok;
    // Timers do not fire inside their own slot: the answers come from a timer of their own.
    BoxAnswerer boxes;
    boxes.hold = [&](const QString&) {
        mostOpen = std::max(mostOpen, BoxAnswerer::OpenBoxes().size());
        return !asked;
    };
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        if (asked || BoxAnswerer::OpenBoxes().isEmpty()) return;
        asked = true;
        // While the first box is open the same box is asked for again: both calls return at once.
        again = ShowMessageBox(nullptr, "No radio", kProgramName, MessageStyle{});
        question = ShowMessageBox(nullptr, "No radio", kProgramName, MessageStyle{MessageButtons::OkCancel});
        mostOpen = std::max(mostOpen, BoxAnswerer::OpenBoxes().size());
    });
    step.start(30);
    EXPECT_EQ(ShowMessageBox(nullptr, "No radio", kProgramName, MessageStyle{}), MessageResult::Ok);
    EXPECT_TRUE(asked);
    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(again, MessageResult::Ok);
    EXPECT_EQ(question, MessageResult::Cancel);
}

}  // namespace
}  // namespace vondrel::ui
