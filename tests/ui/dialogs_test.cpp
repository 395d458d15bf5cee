// The registration dialog over the simulated dongle, and the language dialog, each reached from the
// main window's button as a person would.
#include <functional>
#include <string>

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/button_images.h"
#include "app/languages.h"
#include "app/state_files.h"
#include "app/text_keys.h"
#include "app/ui/language_setting.h"
#include "app/ui/pictures.h"
#include "app/ui/scan_dialog.h"
#include "app/ui/vondrel_window.h"
#include "tests/ui/window_test_support.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/models.h"

namespace vondrel::ui {
namespace {

constexpr int kDeadlineMs = 20000;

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

QImage Pixels(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class RegistrationTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t kNear = 0x00A050000001;
    static constexpr std::uint64_t kMiddle = 0x00A050000002;
    static constexpr std::uint64_t kFar = 0x00A050000003;

    RegistrationTest() {
        Add(bled112sim::MakeR37(kNear), -50);
        Add(bled112sim::MakeR31(kMiddle), -70);
        Add(bled112sim::MakeR37(kFar, "Lab MorvasetR37"), -90);
        // Neither is the maker's: the name must hold "Morvaset" exactly.
        Add(bled112sim::MakeR37(0x00A050000004, "morvasetR37"), -40);
        Add(bled112sim::MakeDevice(0x00A050000005, "Headphones"), -30);
        ::setenv("VONDREL_BLED112_PORTS", dongle_.port_path().c_str(), 1);
    }
    ~RegistrationTest() override { ::unsetenv("VONDREL_BLED112_PORTS"); }

    void Add(bled112sim::DeviceConfig device, std::int8_t rssi) {
        device.rssi = rssi;
        dongle_.AddDevice(std::move(device));
    }

    bled112sim::Dongle dongle_;
    TempDir dir_;
    BoxAnswerer boxes_;
};

TEST_F(RegistrationTest, ListsTheMakersDevicesStrongestFirstAndAddStoresTheChosenOne) {
    VondrelWindow window(SetupIn(dir_));
    window.show();
    const struct {
        const char* row;
        int picture;
    } kRows[] = {{"  [-50] MorvasetR37", 220}, {"  [-70] MorvasetR31", 219}, {"  [-90] Lab MorvasetR37", 217}};

    for (const Language& language : kLanguages) {
        const std::string code(language.code);
        SCOPED_TRACE(code);
        window.controller().ApplyLanguage(code);
        int stage = 0;
        int refreshes = 0;
        DialogDriver<ScanDialog> driver([&](ScanDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>("1006");
            ASSERT_NE(list, nullptr);
            if (stage == 0) {
                if (list->count() < 3) return;
                EXPECT_EQ(list->count(), 3);
                for (int row = 0; row < 3; ++row) {
                    EXPECT_EQ(list->item(row)->text(), kRows[row].row);
                    EXPECT_EQ(Pixels(list->item(row)->icon().pixmap(QSize(43, 36))),
                              Pixels(Picture(kRows[row].picture, 1.0)))
                        << row;
                }
                EXPECT_EQ(dialog.findChild<QLabel*>("1009")->text(), Text(textkey::kAddDevice));
                SaveScreenshot(dialog, QString("registration-%1").arg(QString::fromStdString(code)));
                // Add with nothing chosen asks for a choice and stays.
                dialog.findChild<QAbstractButton*>("1008")->click();
                EXPECT_TRUE(boxes_.Saw(Text(textkey::kSelectDevice)));
                EXPECT_TRUE(dialog.isVisible());
                list->item(1)->setSelected(true);
                QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++refreshes; });
                stage = 1;
            } else if (refreshes >= 1 && list->count() == 3) {
                // The devices keep advertising: the list was rebuilt and the choice kept.
                ASSERT_EQ(list->selectedItems().size(), 1);
                EXPECT_EQ(list->selectedItems().front()->text(), kRows[1].row);
                dialog.findChild<QAbstractButton*>("1008")->click();
            }
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<ScanDialog*>(widget)) dialog->reject();
            }
        });
        deadline.start(kDeadlineMs);
        Control<QAbstractButton>(window, "1000")->click();

        EXPECT_EQ(window.controller().registeredAddress(), kMiddle) << boxes_.seen.join(" | ").toStdString();
        EXPECT_EQ(Control<QLabel>(window, "1005")->text(), "MorvasetR31");
        const std::optional<Registration> stored = StateFiles(dir_ / "state").ReadRegistration();
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->address, kMiddle);
        EXPECT_EQ(stored->deviceName, "MorvasetR31");
        ASSERT_TRUE(StateFiles(dir_ / "state").DeleteRegistration());
    }
}

TEST(SignalPicture, FollowsTheStrengthBands) {
    const struct {
        std::int32_t rssi;
        int picture;
    } kBands[] = {{-40, 220}, {-63, 220}, {-64, 219}, {-75, 219}, {-76, 218}, {-85, 218}, {-86, 217}, {-120, 217}};
    for (const auto& [rssi, picture] : kBands)
        EXPECT_EQ(ScanDialog::SignalPicture(rssi), picture) << rssi;
}

TEST(LanguageDialog, ChoosingALanguageRelabelsTheWindowAndIsRemembered) {
    TempDir dir;
    VondrelWindow window(SetupIn(dir));
    window.show();
    const auto choose = [&](const char* radio, const char* button) {
        DialogDriver<LanguageSetting> driver([&](LanguageSetting& dialog) {
            dialog.findChild<QRadioButton*>(radio)->click();
            dialog.findChild<QPushButton*>(button)->click();
        });
        Control<QAbstractButton>(window, "1025")->click();
    };

    choose("1020", "1");
    EXPECT_EQ(StateFiles(dir / "state").ReadLanguage(), "en");
    EXPECT_EQ(Control<QLabel>(window, "1004")->text(), Text(textkey::kRegisteredDevice));
    EXPECT_EQ(window.buttonImage(Button::Register), ButtonImage(Button::Register, "en", true));
    EXPECT_EQ(window.buttonImage(Button::Connect), ButtonImage(Button::Connect, "en", true));

    // Cancel changes nothing.
    choose("1023", "2");
    EXPECT_EQ(StateFiles(dir / "state").ReadLanguage(), "en");
    EXPECT_EQ(window.buttonImage(Button::Register), ButtonImage(Button::Register, "en", true));

    choose("1023", "1");
    EXPECT_EQ(StateFiles(dir / "state").ReadLanguage(), "ru");
    EXPECT_EQ(window.buttonImage(Button::Register), ButtonImage(Button::Register, "ru", true));
}

TEST(LanguageDialog, IsLaidOutForTheScreenAndStartsOnTheGivenLanguage) {
    LanguageSetting unknown("xx");
    EXPECT_TRUE(unknown.findChild<QRadioButton*>("1019")->isChecked());
    EXPECT_EQ(unknown.chosenCode(), "kr");

    LanguageSetting dialog("jp");
    dialog.show();
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("1022")->isChecked());
    EXPECT_EQ(dialog.chosenCode(), "jp");
    const double sx = dialog.logicalDpiX() / 96.0;
    const double sy = dialog.logicalDpiY() / 96.0;
    const auto x = [sx](int v) { return static_cast<int>(v * sx); };
    const auto y = [sy](int v) { return static_cast<int>(v * sy); };
    EXPECT_EQ(dialog.size(), QSize(x(250), y(325)));
    for (int row = 0; row < 5; ++row) {
        const QString number = QString::number(1019 + row);
        EXPECT_EQ(dialog.findChild<QRadioButton*>(number)->geometry(), QRect(x(90), y(25 + 40 * row), x(70), y(20)))
            << row;
    }
    EXPECT_EQ(dialog.findChild<QPushButton*>("1")->pos(), QPoint(x(35), y(230)));
    EXPECT_EQ(dialog.findChild<QPushButton*>("2")->pos(), QPoint(x(135), y(230)));
    SaveScreenshot(dialog, "language-dialog");
}

}  // namespace
}  // namespace vondrel::ui
