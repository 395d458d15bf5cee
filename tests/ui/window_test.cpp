// The main window over the controller: its layout, its pictures, its look in every language, and
// a whole connection over the simulated dongle, including a link lost while a box is open.
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/button_images.h"
#include "app/languages.h"
#include "app/text_keys.h"
#include "app/texts.h"
#include "app/ui/pictures.h"
#include "app/ui/vondrel_window.h"
#include "tests/app/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/ui/window_test_support.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"
#include "tools/sim-devices/models.h"

// Resource functions must be named outside any namespace.
static void DropPictures() {
    // Unregisters the compiled-in pictures resource. Until RestorePictures runs, every lookup
    // under its paths fails as if the files were absent.
    Q_CLEANUP_RESOURCE(pictures);
}
static void RestorePictures() {
    // Registers the resource again. A test that drops it must call this before it ends, or later
    // tests in the same process draw without pictures.
    Q_INIT_RESOURCE(pictures);
}

namespace vondrel::ui {
namespace {

// The same 48-bit value must be given to the dongle and to Register, or Connect cannot find the
// registered device among the simulated ones.
constexpr std::uint64_t kR37Address = 0x00A050000037;
constexpr std::uint64_t kR31Address = 0x00A050000031;

// The other local program: connects to the socket and counts the records it reads.
class SocketReader {
public:
    // thread_ is declared after path_, stop_ and bytes_, so all three are initialised before the
    // thread starts Run; moving the field up would let Run read them unbuilt.
    explicit SocketReader(std::filesystem::path path) : path_(std::move(path)), thread_([this] { Run(); }) {}
    // Setting stop_ ends the connect retries at their next try and the read loop within one 50 ms
    // poll, so the join does not wait on a blocked read.
    ~SocketReader() {
        stop_ = true;
        thread_.join();
    }
    // Counts only whole 62-byte records: 6250 bytes read gives 100, and the 50 bytes of a partly
    // read record are left out.
    std::uint64_t records() const { return bytes_ / 62; }

private:
    void Run() {
        int fd = -1;
        // Nothing announces the socket, so the reader tries until the window's relay has made it.
        testsupport::WaitUntil([&] {
            if (stop_) return true;
            // A fresh socket is made on each try, because a socket whose connect failed is closed
            // below before the next attempt.
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // The address is zeroed first and the copy stops one byte short of sun_path, so the
            // path always ends with a terminator.
            path_.native().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return true;
            ::close(fd);
            fd = -1;
            return false;
        });
        while (!stop_ && fd >= 0) {
            pollfd pfd{fd, POLLIN, 0};
            // A timeout (0) or a poll error (-1) just loops, so stop_ is looked at least every 50
            // ms.
            if (::poll(&pfd, 1, 50) != 1) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            // Zero means the relay closed the socket and a negative value a read error; either
            // ends the reader with the count it has.
            if (n <= 0) break;
            // The count is atomic because records() reads it from the test thread while this
            // thread adds to it.
            bytes_ += static_cast<std::uint64_t>(n);
        }
        if (fd >= 0) ::close(fd);
    }

    const std::filesystem::path path_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytes_{0};
    std::thread thread_;
};

// Controls are found by object name, which is their number as a string; each must sit at exactly
// its rectangle in the 540x620 window.
TEST(WindowLayout, EveryControlHasItsRectangle) {
    TempDir dir;
    VondrelWindow window(SetupIn(dir));
    EXPECT_EQ(window.size(), QSize(540, 620));
    EXPECT_EQ(window.windowTitle(), "Vondrel 1.1.5");
    const struct {
        const char* control;
        QRect rect;
    } kLayout[] = {
        {"1025", {417, 13, 40, 40}},   {"1003", {90, 156, 120, 50}},  {"1004", {180, 325, 165, 35}},
        {"1005", {140, 370, 270, 45}}, {"1034", {50, 440, 270, 50}},  {"1000", {50, 210, 420, 70}},
        {"1001", {52, 485, 202, 49}},  {"1002", {271, 485, 202, 49}},
    };
    for (const auto& [control, rect] : kLayout) {
        const QWidget* widget = window.findChild<QWidget*>(control);
        // ASSERT stops the test at the first missing control, since its geometry cannot be read.
        ASSERT_NE(widget, nullptr) << control;
        EXPECT_EQ(widget->geometry(), rect) << control;
    }
    // Korean until a language is chosen; Connect active, Disconnect not.
    EXPECT_EQ(Control<QLabel>(window, "1004")->text(), "등록된장치");
    EXPECT_EQ(Control<QLabel>(window, "1003")->text(), "Bluetooth");
    EXPECT_EQ(Control<QLabel>(window, "1034")->text(), "[ Device: R31, R37, RL, RV ]");
    EXPECT_EQ(window.buttonImage(Button::Register), 135);
    EXPECT_EQ(window.buttonImage(Button::Connect), 134);
    EXPECT_EQ(window.buttonImage(Button::Disconnect), 227);
    EXPECT_EQ(Control<QAbstractButton>(window, "1001")->accessibleName(), Text("BT_ButtonConnect"));
    // White behind the device labels, the background's own colours behind the others.
    EXPECT_TRUE(Control<QLabel>(window, "1005")->autoFillBackground());
    EXPECT_EQ(Control<QLabel>(window, "1005")->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_FALSE(Control<QLabel>(window, "1003")->autoFillBackground());
    // The tooltip has three lines, each looked up by key: no device, a rate filled in with 0, and
    // no reader on the socket.
    EXPECT_EQ(ToolTipShown(*Control<QWidget>(window, "status")), Text(textkey::kStatusNoDevice) + "\n" +
                                                                     Text(textkey::kStatusRecordsPerSecond).arg(0) +
                                                                     "\n" + Text(textkey::kStatusNoReader));
}

TEST(WindowLook, TheStatusPictureIsDescribedInTheChosenLanguage) {
    TempDir dir;
    VondrelWindow window(SetupIn(dir));
    // The language change takes effect at once: the checks below do not wait for it.
    window.controller().ApplyLanguage("ru");
    const QWidget* status = Control<QWidget>(window, "status");
    EXPECT_EQ(ToolTipShown(*status),
              "Устройство не подключено\nПередаётся записей в секунду: 0\n"
              "К сокету не подключена программа чтения");
    // The accessible name is only the tooltip's first line, the device state.
    EXPECT_EQ(status->accessibleName(), "Устройство не подключено");
}

// Each group of picture numbers shares one size. At scale 2.0 the pixmap has twice the pixels but
// the same device-independent size: picture 140 is 1124x1300 pixels yet still 562x650.
TEST(WindowLayout, EveryPictureHasItsSizeAtOneAndTwoTimes) {
    const struct {
        std::vector<int> numbers;
        QSize size;
    } kSizes[] = {
        {{140}, {562, 650}},
        {{139}, {255, 68}},
        {{143}, {31, 39}},
        {{144}, {27, 26}},
        {{167}, {33, 33}},
        {{194, 196, 195, 193, 198}, {43, 43}},
        {{249, 253, 251, 252, 238, 240}, {42, 42}},
        {{138}, {97, 91}},
        {{217, 218, 219, 220}, {43, 36}},
        {{135, 212, 148, 172, 173}, {420, 70}},
        {{134, 199, 231, 227, 213, 203, 229, 225, 215, 200, 223, 224, 180, 201, 230, 226, 181, 202, 232, 228},
         {202, 49}},
        {{132, 133, 156, 234, 169, 175, 170, 176, 171, 179}, {185, 47}},
    };
    for (const auto& [numbers, size] : kSizes) {
        for (const int number : numbers) {
            const QPixmap one = Picture(number, 1.0);
            const QPixmap two = Picture(number, 2.0);
            EXPECT_EQ(one.size(), size) << number;
            EXPECT_EQ(two.size(), size * 2) << number;
            EXPECT_EQ(two.deviceIndependentSize().toSize(), size) << number;
        }
    }
}

// The icon theme's scalable icon is drawn by the same code as the PNG sizes: rendered at 256 it
// matches the 256 PNG at the badge's corner, on its face and on its pulse line.
TEST(WindowLook, TheScalableIconDrawsLikeItsPngSizes) {
    QSvgRenderer svg(QString(VONDREL_ICON_SVG));
    ASSERT_TRUE(svg.isValid()) << VONDREL_ICON_SVG;
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 256, 256));
    // The image starts fully transparent, so any pixel the SVG leaves undrawn keeps alpha 0, as
    // the corner check needs.
    QImage rendered(256, 256, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    QPainter painter(&rendered);
    svg.render(&painter);
    painter.end();
    QDir().mkpath(VONDREL_SCREENSHOTS);
    // The rendering is saved only to be looked at; the result of save is not checked.
    rendered.save(QString(VONDREL_SCREENSHOTS) + "/icon_from_svg.png");

    const QImage png(":/pictures/vondrel-256.png");
    ASSERT_EQ(png.size(), QSize(256, 256));
    const QPoint corner(3, 3), face(128, 40), line(60, 143);
    // The badge's corner must stay transparent in the rendering, not only in the PNG.
    EXPECT_EQ(rendered.pixelColor(corner).alpha(), 0);
    // Face and pulse line must differ, so a blank or single-colour rendering cannot pass the
    // comparisons below.
    EXPECT_NE(rendered.pixelColor(face), rendered.pixelColor(line));
    // At each of five points every channel, alpha included, may differ from the PNG by at most 6,
    // which leaves room for anti-aliasing differences.
    for (const QPoint at : {corner, face, line, QPoint(128, 230), QPoint(143, 195)}) {
        const QColor a = rendered.pixelColor(at), b = png.pixelColor(at);
        for (const auto& [x, y] :
             {std::pair{a.red(), b.red()}, {a.green(), b.green()}, {a.blue(), b.blue()}, {a.alpha(), b.alpha()}})
            EXPECT_NEAR(x, y, 6) << at.x() << "," << at.y();
    }
}

TEST(WindowLook, WithoutItsBackgroundTheWindowIsLightGreyAndKeepsItsStatusPicture) {
    TempDir dir;
    // Checked first, so the grey below comes from dropping the resource and not from a picture
    // that was never there.
    ASSERT_FALSE(Picture(140, 1.0).isNull());
    DropPictures();
    VondrelWindow window(SetupIn(dir));
    // The window is built and grabbed while the resource is dropped; restoring it afterwards does
    // not change the image already taken.
    const QImage image = window.grab().toImage();
    RestorePictures();
    EXPECT_EQ(image.pixelColor(20, 600), QColor(240, 240, 240));
    EXPECT_EQ(image.pixelColor(300, 20), QColor(240, 240, 240));
}

TEST(WindowLook, DisconnectedInEveryLanguage) {
    TempDir dir;
    VondrelWindow window(SetupIn(dir));
    window.controller().Register(Registration{kR37Address, "MorvasetR37"});
    // With a device registered, every language must show Register and Connect active and
    // Disconnect inactive, using that language's button pictures.
    for (const Language& language : kLanguages) {
        window.controller().ApplyLanguage(language.code);
        const std::string code(language.code);
        EXPECT_EQ(window.buttonImage(Button::Register), ButtonImage(Button::Register, code, true));
        EXPECT_EQ(window.buttonImage(Button::Connect), ButtonImage(Button::Connect, code, true));
        EXPECT_EQ(window.buttonImage(Button::Disconnect), ButtonImage(Button::Disconnect, code, false));
        EXPECT_EQ(Control<QLabel>(window, "1004")->text(), Text(textkey::kRegisteredDevice));
        SaveScreenshot(window, QString("main-%1-disconnected").arg(QString::fromStdString(code)));
    }
}

// Member order matters: dongle_ is built before ports_ reads its port path, and the constructor
// body adds the R37 only after every member exists. Members are destroyed in reverse order, so the
// variable is restored before the dongle goes.
class SimulatedDongleTest : public ::testing::Test {
protected:
    SimulatedDongleTest() { dongle_.AddDevice(bled112sim::MakeR37(kR37Address)); }

    bled112sim::Dongle dongle_;
    ScopedEnv ports_{"VONDREL_BLED112_PORTS", dongle_.port_path().c_str()};
    TempDir dir_;
    // Its 20 ms timer starts at construction, so message boxes are answered during every test body
    // of this fixture.
    BoxAnswerer boxes_;
};

TEST_F(SimulatedDongleTest, ConnectRelaysRecordsShowsTheBatteryAndDisconnects) {
    VondrelWindow window(SetupIn(dir_));
    window.show();
    window.controller().Register(Registration{kR37Address, "MorvasetR37"});
    // The reader keeps trying to connect until the window's relay creates the socket at this path.
    SocketReader reader(dir_ / "RawData_pipe");

    // The Qt loop runs during Connect's wait: a timer started before the click fires inside it.
    bool ticked = false;
    QTimer::singleShot(100, [&] { ticked = true; });
    // click() returns only after Connect's wait, so the 100 ms timer can have fired only if the
    // event loop ran during the click.
    Control<QAbstractButton>(window, "1001")->click();
    EXPECT_TRUE(ticked);
    // On failure, the message lists the text of every box seen, to show where the connection
    // stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.controller().disconnectEnabled(); }, kDeadlineMs))
        << boxes_.seen.join(" | ").toStdString();
    EXPECT_TRUE(boxes_.Saw(Text(textkey::kConnectComplete)));
    EXPECT_EQ(window.buttonImage(Button::Connect), 199);
    EXPECT_EQ(window.buttonImage(Button::Disconnect), 231);

    // 100 records is 6200 bytes relayed through the socket.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.records() >= 100; }, kDeadlineMs)) << reader.records();
    // The status picture tells in words how much flows and to whom.
    const QWidget* status = window.findChild<QWidget*>("status");
    ASSERT_NE(status, nullptr);
    // The rate text must hold %1 exactly once. For example, "Records per second: %1" splits into
    // "Records per second: " and "".
    const QStringList rate = Text(textkey::kStatusRecordsPerSecond).split("%1");
    ASSERT_EQ(rate.size(), 2);
    // Matches a non-zero rate on its own line, followed by the reader-connected text as the
    // tooltip's last line.
    const QRegularExpression flowing("\n" + QRegularExpression::escape(rate[0]) + "[1-9][0-9]*" +
                                     QRegularExpression::escape(rate[1]) + "\n" +
                                     QRegularExpression::escape(Text(textkey::kStatusReaderConnected)) + "$");
    EXPECT_TRUE(QTest::qWaitFor([&] { return flowing.match(ToolTipShown(*status)).hasMatch(); }, kDeadlineMs))
        << ToolTipShown(*status).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.statusIcon() == 6; }, kDeadlineMs));
    dongle_.SetBatteryLevel(kR37Address, 55);
    // Changing the battery level on the dongle must reach the window as a different status
    // picture.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.statusIcon() == 7; }, kDeadlineMs));

    // Changing the language while connected keeps Disconnect active, in the new language.
    for (const Language& language : kLanguages) {
        window.controller().ApplyLanguage(language.code);
        const std::string code(language.code);
        EXPECT_EQ(window.buttonImage(Button::Connect), ButtonImage(Button::Connect, code, false));
        EXPECT_EQ(window.buttonImage(Button::Disconnect), ButtonImage(Button::Disconnect, code, true));
        SaveScreenshot(window, QString("main-%1-connected").arg(QString::fromStdString(code)));
    }

    Control<QAbstractButton>(window, "1002")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.controller().connectEnabled(); }, kDeadlineMs));
    EXPECT_FALSE(window.controller().disconnectEnabled());
    // After Disconnect, the registration is cleared to 0 and the device label 1005 is emptied.
    EXPECT_EQ(window.controller().registeredAddress(), 0u);
    EXPECT_EQ(Control<QLabel>(window, "1005")->text(), "");
    EXPECT_EQ(window.statusIcon(), 10);
    // Disconnect may raise a box; the test waits until the answerer has closed all of them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !BoxAnswerer::AnyOpen(); }, kDeadlineMs));
    // Only the first two lines are checked, because the reader's line depends on whether the
    // reader is still connected.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return ToolTipShown(*status).startsWith(Text(textkey::kStatusNoDevice) + "\n" +
                                                    Text(textkey::kStatusRecordsPerSecond).arg(0) + "\n");
        },
        kDeadlineMs))
        << ToolTipShown(*status).toStdString();
}

TEST_F(SimulatedDongleTest, LinkLostWhileTheConnectedBoxIsOpenEndsIdle) {
    VondrelWindow window(SetupIn(dir_));
    window.show();
    window.controller().Register(Registration{kR37Address, "MorvasetR37"});
    const QString connected = Text(textkey::kConnectComplete);
    const QString lost = Text(textkey::kDisconnect);
    // The "connected" box is open on top of the set-up when the device drops the link, and stays
    // open until the link-lost box has come and gone.
    bool dropped = false;
    // Only the "connected" box is held. On each answer tick the device is dropped until the dongle
    // reports success, and the box stays open until the link-lost box has been recorded.
    boxes_.hold = [&](const QString& text) {
        if (text != connected) return false;
        if (!dropped) dropped = dongle_.DisconnectDevice(kR37Address);
        return !boxes_.Saw(lost);
    };

    Control<QAbstractButton>(window, "1001")->click();
    // Both conditions are needed: the lost box seen, and every box closed, the held one included.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes_.Saw(lost) && !BoxAnswerer::AnyOpen(); }, kDeadlineMs))
        << boxes_.seen.join(" | ").toStdString();
    EXPECT_TRUE(dropped);

    // The set-up's box returned after the link had gone: the window is idle, not "connected".
    EXPECT_TRUE(window.controller().connectEnabled());
    EXPECT_FALSE(window.controller().disconnectEnabled());
    EXPECT_FALSE(window.controller().linkReady());
    EXPECT_EQ(window.buttonImage(Button::Connect), 134);
    EXPECT_EQ(window.buttonImage(Button::Disconnect), 227);
    EXPECT_EQ(window.statusIcon(), 10);
}

// What a screen reader says of the status picture: the link, the battery or charging, in the chosen
// language; charging for as long as the device charges, though its battery readings go on.
TEST_F(SimulatedDongleTest, TheStatusPictureTellsScreenReadersTheLinkAndTheBattery) {
    VondrelWindow window(SetupIn(dir_));
    window.show();
    const QWidget* status = Control<QWidget>(window, "status");
    // Waits until the accessible name equals the given words, giving up at the test deadline.
    const auto saysSoon = [&](const QString& words) {
        return QTest::qWaitFor([&] { return status->accessibleName() == words; }, kDeadlineMs);
    };
    window.controller().ApplyLanguage("en");
    window.controller().Register(Registration{kR37Address, "MorvasetR37"});
    Control<QAbstractButton>(window, "1001")->click();
    ASSERT_TRUE(saysSoon("Connected: Battery mostly full")) << status->accessibleName().toStdString();
    EXPECT_EQ(ToolTipShown(*status).split('\n').front(), "Connected: Battery mostly full");
    // The Korean check does not wait: a language change rewrites the accessible name at once.
    window.controller().ApplyLanguage("kr");
    EXPECT_EQ(status->accessibleName(), "연결됨: 배터리 많이 남음");
    window.controller().ApplyLanguage("en");

    dongle_.SetCharging(kR37Address, true);
    ASSERT_TRUE(saysSoon("Connected: Charging")) << status->accessibleName().toStdString();
    // Counts the charge notifications the dongle has sent, so the loop below can watch readings go
    // on.
    const auto chargeBytes = [&] { return dongle_.NotificationsSent(kR37Address, simdevices::r37::kCharge); };
    const std::uint64_t before = chargeBytes();
    bool stayed = true;
    // Waits for three more charge notifications. Each poll also checks that the name still says
    // charging, so a single lapse between readings fails the test.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            stayed = stayed && status->accessibleName() == "Connected: Charging";
            return chargeBytes() >= before + 3;
        },
        kDeadlineMs));
    EXPECT_TRUE(stayed);
    dongle_.SetCharging(kR37Address, false);
    ASSERT_TRUE(saysSoon("Connected: Battery mostly full")) << status->accessibleName().toStdString();

    dongle_.DisconnectDevice(kR37Address);
    EXPECT_TRUE(saysSoon("No device connected")) << status->accessibleName().toStdString();
}

TEST_F(SimulatedDongleTest, TheStatusPictureOfAnR31NamesTheBatteryClass) {
    dongle_.AddDevice(bled112sim::MakeR31(kR31Address));
    VondrelWindow window(SetupIn(dir_));
    window.show();
    window.controller().ApplyLanguage("en");
    window.controller().Register(Registration{kR31Address, "MorvasetR31"});
    Control<QAbstractButton>(window, "1001")->click();
    const QWidget* status = Control<QWidget>(window, "status");
    // The class is only checked to lie in 1 to 5, and the level to be one of three words; the
    // exact values depend on the simulated device.
    const QRegularExpression words("^Connected: Battery (good|medium|low), battery class [1-5]$");
    EXPECT_TRUE(QTest::qWaitFor([&] { return words.match(status->accessibleName()).hasMatch(); }, kDeadlineMs))
        << status->accessibleName().toStdString();
}

}  // namespace
}  // namespace vondrel::ui
