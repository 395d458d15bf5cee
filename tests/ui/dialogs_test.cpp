// The registration dialog over the simulated dongle, and the language dialog, each reached from the
// main window's button as a person would.
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QMessageBox>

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
#include "app/ui/framework_messages.h"
#include "app/ui/language_setting.h"
#include "app/ui/pictures.h"
#include "app/ui/scan_dialog.h"
#include "app/ui/vondrel_window.h"
#include "tests/ui/window_test_support.h"
#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"

namespace vondrel::ui {
namespace {

// Drives the registration dialog against a simulated BLED112 dongle, reaching it from the main
// window's button or building it directly, and checks the language dialog's choices and layout. A
// DialogDriver callback acts on the open dialog and may be called more than once, so callbacks
// keep their own stage and return early until the list has filled. BoxAnswerer records each
// message box's text and, through its hold function, decides how long a box stays open. Results
// are read back from the window's controls and from StateFiles under the fixture's TempDir. Pixel
// checks compare images after Pixels brings them to one format, and BarOffset and BarOutsideTrack
// locate the progress bar in grabbed pictures at fixed coordinates.
QImage Pixels(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class RegistrationTest : public ::testing::Test {
protected:
    // These three are the only devices the dialog is expected to list.
    static constexpr std::uint64_t kNear = 0x00A050000001;
    static constexpr std::uint64_t kMiddle = 0x00A050000002;
    static constexpr std::uint64_t kFar = 0x00A050000003;

    // Five advertisers are set up, and the strongest two are the lower-case name (-40) and
    // "Headphones" (-30). The list must still show exactly three rows in RSSI order, which shows
    // that those two are filtered out rather than ranked last.
    RegistrationTest() {
        Add(bled112sim::MakeR37(kNear), -50);
        Add(bled112sim::MakeR31(kMiddle), -70);
        Add(bled112sim::MakeR37(kFar, "Lab MorvasetR37"), -90);
        // Neither is the maker's: the name must hold "Morvaset" exactly.
        Add(bled112sim::MakeR37(0x00A050000004, "morvasetR37"), -40);
        Add(bled112sim::MakeDevice(0x00A050000005, "Headphones"), -30);
    }

    // Takes the config by value so the RSSI can be set before the config is moved into the dongle.
    void Add(bled112sim::DeviceConfig device, std::int8_t rssi) {
        device.rssi = rssi;
        dongle_.AddDevice(std::move(device));
    }

    bled112sim::Dongle dongle_;
    // Relies on dongle_ being declared above it, because members are built in declaration order,
    // so the port path already exists when the variable is set.
    ScopedEnv ports_{"VONDREL_BLED112_PORTS", dongle_.port_path().c_str()};
    TempDir dir_;
    BoxAnswerer boxes_;
};

TEST_F(RegistrationTest, ListsTheMakersDevicesStrongestFirstAndAddStoresTheChosenOne) {
    VondrelWindow window(SetupIn(dir_));
    window.show();
    const struct {
        const char* row;
        // Picture numbers follow the bands checked in SignalPicture: -50 gives 220, -70 gives 219
        // and -90 gives 217.
        int picture;
    } kRows[] = {{"  [-50] MorvasetR37", 220}, {"  [-70] MorvasetR31", 219}, {"  [-90] Lab MorvasetR37", 217}};

    for (const Language& language : kLanguages) {
        const std::string code(language.code);
        SCOPED_TRACE(code);
        window.controller().ApplyLanguage(code);
        int stage = 0;
        int refreshes = 0;
        // At stage 0 the callback waits for three rows, checks them, tries Add with nothing
        // chosen, then selects row 1. At stage 1 it waits for a rebuild of the list before
        // pressing Add.
        DialogDriver<ScanDialog> driver([&](ScanDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>("1006");
            ASSERT_NE(list, nullptr);
            if (stage == 0) {
                // Early sightings can leave fewer rows; returning here lets a later call see the
                // full list.
                if (list->count() < 3) return;
                EXPECT_EQ(list->count(), 3);
                for (int row = 0; row < 3; ++row) {
                    EXPECT_EQ(list->item(row)->text(), kRows[row].row);
                    // Icons are compared as pixels, brought to one format by Pixels, at 43x36
                    // against the picture at scale 1.0.
                    EXPECT_EQ(Pixels(list->item(row)->icon().pixmap(QSize(43, 36))),
                              Pixels(Picture(kRows[row].picture, 1.0)))
                        << row;
                }
                EXPECT_EQ(dialog.findChild<QLabel*>("1009")->text(), Text(textkey::kAddDevice));
                SaveScreenshot(dialog, QString("registration-%1").arg(QString::fromStdString(code)));
                // Add with nothing chosen asks for a choice and stays.
                dialog.findChild<QAbstractButton*>("1008")->click();
                // BoxAnswerer records each box's text, so the prompt is checked by its translated
                // text.
                EXPECT_TRUE(boxes_.Saw(Text(textkey::kSelectDevice)));
                EXPECT_TRUE(dialog.isVisible());
                list->item(1)->setSelected(true);
                // Connected only after the selection, so only rebuilds that come later are
                // counted.
                QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++refreshes; });
                stage = 1;
            } else if (refreshes >= 1 && list->count() == 3) {
                // The devices keep advertising: the list was rebuilt and the choice kept.
                ASSERT_EQ(list->selectedItems().size(), 1);
                EXPECT_EQ(list->selectedItems().front()->text(), kRows[1].row);
                // The window's click below returns only after this dialog is done, since its
                // results are checked right after that click.
                dialog.findChild<QAbstractButton*>("1008")->click();
            }
        });
        const DialogDeadline<ScanDialog> deadline;
        Control<QAbstractButton>(window, "1000")->click();

        // Row 1 was the -70 device at kMiddle, so the stored address and name must be that
        // device's; the box texts are printed if the check fails.
        EXPECT_EQ(window.controller().registeredAddress(), kMiddle) << boxes_.seen.join(" | ").toStdString();
        EXPECT_EQ(Control<QLabel>(window, "1005")->text(), "MorvasetR31");
        const std::optional<Registration> stored = StateFiles(dir_ / "state").ReadRegistration();
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->address, kMiddle);
        EXPECT_EQ(stored->deviceName, "MorvasetR31");
        // Removing the stored registration lets the next language's round start unregistered.
        ASSERT_TRUE(StateFiles(dir_ / "state").DeleteRegistration());
    }
}

// Where the moving bar stands in a picture of the dialog: its offset from the track's left edge,
// negative while it enters from the left; none while it is wholly outside the track.
constexpr QColor kBar{110, 168, 238};
// Track bounds are pixels of a dialog grabbed at scale 1 and are inclusive on both ends; BarOffset
// scans row 401, which lies between top 395 and bottom 406.
constexpr int kTrackLeft = 38;
constexpr int kTrackRight = 437;
constexpr int kTrackTop = 395;
constexpr int kTrackBottom = 406;

std::optional<int> BarOffset(const QImage& image) {
    int first = -1;
    int last = -1;
    // Scans left to right and keeps the first and last pixel that has exactly the bar's colour.
    for (int x = kTrackLeft; x <= kTrackRight; ++x) {
        if (image.pixelColor(x, 401) != kBar) continue;
        if (first < 0) first = x;
        last = x;
    }
    if (first < 0) return std::nullopt;
    // When the bar's left edge is inside the track, the offset is that edge's distance from the
    // track: a first pixel at 50 gives 12.
    if (first > kTrackLeft) return first - kTrackLeft;
    // When the bar touches the left edge it may be cut off, so the offset is worked back from its
    // right edge with a width of 80: a last pixel at 57 gives 57+1-38-80 = -60.
    return last + 1 - kTrackLeft - 80;
}

// True when bar colour shows anywhere around the track: the bar must be clipped to it.
bool BarOutsideTrack(const QImage& image) {
    // Checks the rows just above and below the track, two pixels wider on each side, then the
    // columns just left and right of it.
    for (int x = kTrackLeft - 2; x <= kTrackRight + 2; ++x) {
        if (image.pixelColor(x, kTrackTop - 1) == kBar || image.pixelColor(x, kTrackBottom + 1) == kBar) return true;
    }
    for (int y = kTrackTop; y <= kTrackBottom; ++y) {
        if (image.pixelColor(kTrackLeft - 1, y) == kBar || image.pixelColor(kTrackRight + 1, y) == kBar) return true;
    }
    return false;
}

TEST_F(RegistrationTest, ARefusedDiscoveryIsToldWhileTheBarMovesOnAndTheNextOneListsTheDevices) {
    // The dongle answers the next discovery command with a wrong-state error, so the first attempt
    // is refused and a later one can list the devices.
    dongle_.ProtocolErrorOnNext(bled112sim::bgapi::kWrongState, bled112sim::bgapi::kGapDiscover);
    // The main window delivers the framework's messages; here the test does.
    FrameworkMessages messages;
    ScanDialog dialog;
    const QString refused = Text(textkey::kConnectCheck);
    ASSERT_FALSE(refused.isEmpty());
    // Before the dialog is shown, the bar stands at offset 0, the track's left edge.
    EXPECT_EQ(BarOffset(dialog.grab().toImage()), 0);

    // The refusal's box stays open a while: the bar must keep moving behind it.
    QElapsedTimer held;
    // Only the refusal's box is held, and only while this returns true, which is for 600 ms after
    // its first check.
    boxes_.hold = [&](const QString& text) {
        if (text != refused) return false;
        if (!held.isValid()) held.start();
        return held.elapsed() < 600;
    };
    std::vector<int> offsets;
    std::set<int> offsetsBehindTheBox;
    bool outside = false;
    // Every 40 ms the sampler grabs the dialog, notes any bar colour outside the track and records
    // the offset, also noting the offsets seen while a box is open.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const QImage image = dialog.grab().toImage();
        outside = outside || BarOutsideTrack(image);
        const std::optional<int> offset = BarOffset(image);
        if (!offset) return;
        offsets.push_back(*offset);
        if (BoxAnswerer::AnyOpen()) offsetsBehindTheBox.insert(*offset);
    });
    sampler.start(40);
    dialog.show();

    // A bar that came back in from the left has crossed the whole track.
    const auto wrapped = [&] {
        for (std::size_t i = 1; i < offsets.size(); ++i) {
            if (offsets[i] < offsets[i - 1]) return true;
        }
        return false;
    };
    auto* list = dialog.findChild<QListWidget*>("1006");
    ASSERT_NE(list, nullptr);
    // Waits up to three deadlines for both the three rows and a bar that has wrapped around.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 3 && wrapped(); }, 3 * kDeadlineMs))
        << list->count() << " rows; " << boxes_.seen.join(" | ").toStdString();
    EXPECT_TRUE(boxes_.Saw(refused));
    // At least two different offsets seen behind the open box show that the bar moved while the
    // box was up.
    EXPECT_GE(offsetsBehindTheBox.size(), 2u);
    EXPECT_FALSE(outside);
    for (const int offset : offsets) {
        // Every sampled offset must be even and lie within -80 to 400.
        EXPECT_TRUE(offset % 2 == 0 && offset >= -80 && offset <= 400) << offset;
    }
}

// Each discovery attempt here finds no radio. The test holds the box across several attempts,
// checks that no second box ever opens on top of it, and checks that the message is shown again
// after the box is answered.
TEST(RegistrationWithoutRadio, TellsAgainAfterEachAnswerButNeverStacksTheBox) {
    ScanDialog dialog;
    auto* discovery = dialog.findChild<QTimer*>("discovery");
    ASSERT_NE(discovery, nullptr);
    // The real interval is checked before the test shortens it, so that value stays covered.
    EXPECT_EQ(discovery->interval(), 7500);
    // Attempts come faster here than the 7.5 s a person waits; each finds no radio.
    discovery->setInterval(150);
    const QString noRadio = Text(textkey::kDongleError);
    ASSERT_FALSE(noRadio.isEmpty());
    int attemptsWhileOpen = 0;
    qsizetype mostOpen = 0;
    // Counts the discovery timeouts that fire while a box is still open.
    QObject::connect(discovery, &QTimer::timeout, [&] {
        if (BoxAnswerer::AnyOpen()) ++attemptsWhileOpen;
    });
    BoxAnswerer boxes;
    // mostOpen keeps the largest number of boxes open at once. The no-radio box is held until
    // three attempts have come while it is open, and only while no more than one box has been seen
    // at a time.
    boxes.hold = [&](const QString& text) {
        mostOpen = std::max(mostOpen, BoxAnswerer::OpenBoxes().size());
        return text == noRadio && attemptsWhileOpen < 3 && mostOpen < 2;
    };
    dialog.show();
    // A second no-radio box, shown after the first was answered, proves the message is given
    // again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.count(noRadio) >= 2; }, kDeadlineMs))
        << boxes.seen.join(" | ").toStdString();
    // The attempts made while the box was open must have opened no further box.
    EXPECT_EQ(mostOpen, 1);
    EXPECT_GE(attemptsWhileOpen, 3);
}

// Run by its own test entry with QT_SCALE_FACTOR=2; skipped at the normal scale.
class TwiceTheScaleTest : public RegistrationTest {};

// Sizes are device pixels at ratio 2, so 1080x1240 is a 540x620 window and 1020x1140 is a 510x570
// dialog.
TEST_F(TwiceTheScaleTest, MainWindowAndRegistrationDialogScreenshots) {
    if (qApp->devicePixelRatio() != 2.0) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    VondrelWindow window(SetupIn(dir_));
    window.controller().Register(Registration{kNear, "MorvasetR37"});
    window.show();
    for (const Language& language : kLanguages) {
        const std::string code(language.code);
        SCOPED_TRACE(code);
        window.controller().ApplyLanguage(code);
        const QPixmap main = window.grab();
        EXPECT_EQ(main.size(), QSize(1080, 1240));
        SaveScreenshot(window, QString("x2-main-%1").arg(QString::fromStdString(code)));

        ScanDialog dialog(&window);
        dialog.show();
        auto* list = dialog.findChild<QListWidget*>("1006");
        ASSERT_NE(list, nullptr);
        // A new dialog is built for each language; the test waits until it lists the three makers'
        // devices before taking its picture.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 3; }, kDeadlineMs));
        EXPECT_EQ(dialog.grab().size(), QSize(1020, 1140));
        SaveScreenshot(dialog, QString("x2-registration-%1").arg(QString::fromStdString(code)));
    }
}

// The RSSI bands are -63 and above for 220, -64 to -75 for 219, -76 to -85 for 218, and -86 and
// below for 217; each pair sits on a band edge.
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
    // choose opens the language dialog from button 1025, clicks a radio and then a button inside
    // it, and the click returns once the dialog has closed.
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
    // An unknown code falls back to the first radio, 1019, whose code is kr.
    LanguageSetting unknown("xx");
    EXPECT_TRUE(unknown.findChild<QRadioButton*>("1019")->isChecked());
    EXPECT_EQ(unknown.chosenCode(), "kr");

    LanguageSetting dialog("jp");
    dialog.show();
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("1022")->isChecked());
    EXPECT_EQ(dialog.chosenCode(), "jp");
    // The layout is given in 96-dpi units, scaled by the logical dpi and truncated: at 120 dpi the
    // 250x325 dialog is 312x406.
    const double sx = dialog.logicalDpiX() / 96.0;
    const double sy = dialog.logicalDpiY() / 96.0;
    const auto x = [sx](int v) { return static_cast<int>(v * sx); };
    const auto y = [sy](int v) { return static_cast<int>(v * sy); };
    EXPECT_EQ(dialog.size(), QSize(x(250), y(325)));
    // Radios 1019 to 1023 stand 40 units apart starting from y 25, so row 2 is at y 105.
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
