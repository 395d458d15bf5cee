/*
 * Builds the fixed-size main window over the controller (dlg_). It lays out the labels and picture
 * buttons, draws the skin pictures itself, and implements StatusView so the controller can set
 * texts, button pictures and the status picture. Button clicks and three timers call into the
 * controller, and the controller calls back through the overrides. Those overrides also keep the
 * status spot's tooltip and accessible words current. dlg_ is created near the end of the
 * constructor and reset at the start of the destructor.
 */
#include "app/ui/vondrel_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>
#include <array>

#include "app/program.h"
#include "app/text_keys.h"
#include "app/texts.h"
#include "app/ui/fonts.h"
#include "app/ui/language_setting.h"
#include "app/ui/message_box.h"
#include "app/ui/pictures.h"
#include "app/ui/scan_dialog.h"

namespace vondrel::ui {

namespace {

constexpr int kBackground = 140;
constexpr int kLogo = 139;
constexpr int kBluetoothSymbol = 143;
constexpr int kSignalSymbol = 144;
constexpr int kGlobe = 167;

// Top-left corners for drawPixmap in paintEvent; kStatusAt also places statusSpot_, so the tooltip
// area lies over the status picture.
constexpr QPoint kLogoAt{140, 60};
constexpr QPoint kBluetoothSymbolAt{52, 160};
constexpr QPoint kSignalSymbolAt{140, 330};
constexpr QPoint kStatusAt{465, 10};
// How long QApplication::alert flashes the window when the controller calls FlashCaption; a
// non-zero time makes the alert end by itself.
constexpr int kFlashMs = 1000;
// Long enough that a connected window with nothing to relay stays under one wake-up a second.
constexpr int kRateSampleMs = 2000;

// What each status picture shows, in words, for tooltips and screen readers.
constexpr std::array<const char*, 11> kStatusWords{
    textkey::kStatusBatteryGood,       textkey::kStatusBatteryMedium,   textkey::kStatusBatteryLow,
    textkey::kStatusCharging,          textkey::kStatusNoDevice,        textkey::kStatusBatteryFull,
    textkey::kStatusBatteryMostlyFull, textkey::kStatusBatteryHalfFull, textkey::kStatusBatteryLow,
    textkey::kStatusCharging,          textkey::kStatusNoDevice,
};

// The length is passed explicitly because a string_view need not end in a null byte.
QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Makes a plain-text label in a fixed rectangle: a white label fills an opaque white background
// with black text, any other keeps a translucent background so the skin drawn in paintEvent shows
// through.
QLabel* MakeLabel(QWidget* parent, QRect at, const QFont& font, bool white) {
    auto* label = new QLabel(parent);
    // Device names and the texts of the text files are shown as they are, markup and all.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(at);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (white) {
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    } else {
        label->setAttribute(Qt::WA_TranslucentBackground);
    }
    return label;
}

}  // namespace

// The widgets and pictures must exist before dlg_ is made, because OnInitDialog at once calls back
// into SetLabelText, SetButtonImage and Repaint.
VondrelWindow::VondrelWindow(ControllerSetup setup, QWidget* parent) : QDialog(parent) {
    setWindowTitle(kWindowCaption);
    setWindowIcon(ApplicationIcon());
    setFixedSize(kSize);
    // All drawing happens in paintEvent, over the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);

    batteryTimer_.setInterval(CVondrelDlg::kBatteryTimerMs);
    versionTimer_.setInterval(CVondrelDlg::kVersionTimerMs);
    // Single shot: the version question is asked once, kVersionTimerMs after start.
    versionTimer_.setSingleShot(true);
    connect(&batteryTimer_, &QTimer::timeout, this, [this] { dlg_->OnBatteryTimer(); });
    connect(&versionTimer_, &QTimer::timeout, this, [this] {
        versionTimer_.stop();
        StartVersionCheck();
    });

    language_ = new PictureButton(this);
    language_->setGeometry(417, 13, 40, 40);
    language_->setPicture(Picture(kGlobe, devicePixelRatioF()), "Language");
    bluetooth_ = MakeLabel(this, {90, 156, 120, 50}, LabelFont("Arial", 25, 8, 400), false);
    bluetooth_->setText("Bluetooth");
    caption_ = MakeLabel(this, {180, 325, 165, 35}, LabelFont("굴림", 20, 8, 700), true);
    deviceName_ = MakeLabel(this, {140, 370, 270, 45}, LabelFont("Arial", 16, 8, 700), true);
    models_ = MakeLabel(this, {50, 440, 270, 50}, QApplication::font(), false);
    models_->setText("[ Device: R31, R37, RL, RV ]");
    register_ = new PictureButton(this);
    register_->setGeometry(50, 210, 420, 70);
    connect_ = new PictureButton(this);
    connect_->setGeometry(52, 485, 202, 49);
    disconnect_ = new PictureButton(this);
    disconnect_->setGeometry(271, 485, 202, 49);
    statusSpot_ = new QWidget(this);
    statusSpot_->setGeometry(kStatusAt.x(), kStatusAt.y(), 43, 43);
    statusSpot_->setObjectName("status");
    language_->setObjectName("1025");
    bluetooth_->setObjectName("1003");
    caption_->setObjectName("1004");
    deviceName_->setObjectName("1005");
    models_->setObjectName("1034");
    register_->setObjectName("1000");
    connect_->setObjectName("1001");
    disconnect_->setObjectName("1002");
    // Tab runs Register, Connect, Disconnect, Language.
    setTabOrder(register_, connect_);
    setTabOrder(connect_, disconnect_);
    setTabOrder(disconnect_, language_);
    // Connecting is what a person comes back for every day: Enter at start does it.
    connect_->setFocus();

    // Clicks are forwarded unchanged; the controller itself ignores Connect and Disconnect while
    // their enable flags are off.
    connect(register_, &QAbstractButton::clicked, this, [this] { dlg_->OnRegisterClicked(); });
    connect(connect_, &QAbstractButton::clicked, this, [this] { dlg_->OnConnectClicked(); });
    connect(disconnect_, &QAbstractButton::clicked, this, [this] { dlg_->OnDisconnectClicked(); });
    connect(language_, &QAbstractButton::clicked, this, [this] { dlg_->OnLanguageClicked(); });

    rateTimer_.setInterval(kRateSampleMs);
    connect(&rateTimer_, &QTimer::timeout, this, [this] {
        const std::uint64_t relayed = dlg_->recordsRelayed();
        // New records in the sample scaled to a second: 3000 new records over the 2000 ms sample
        // give 3000 * 1000 / 2000 = 1500 a second.
        recordsPerSecond_ = (relayed - lastRecordsRelayed_) * 1000 / kRateSampleMs;
        lastRecordsRelayed_ = relayed;
        UpdateStatusDescription();
    });

    batteryTimer_.start();
    versionTimer_.start();
    rateTimer_.start();
    // Runs before the controller exists, so the three button image numbers are still 0 and the
    // buttons get no pictures until SetButtonImage sets them.
    LoadPictures();

    // The controller's message pumping, used while it waits after a pre-connect discovery, goes to
    // FrameworkMessages::RunFor instead of the setup's default.
    setup.pumpMessagesFor = &FrameworkMessages::RunFor;
    dlg_ = std::make_unique<CVondrelDlg>(*this, std::move(setup));
    dlg_->OnInitDialog();
    // OnInitDialog repainted through the view already; this refresh makes the status words use the
    // controller's link state now that dlg_ is set.
    UpdateStatusDescription();
}

VondrelWindow::~VondrelWindow() {
    // Stopped so that no battery timeout calls into the controller while it is being torn down.
    batteryTimer_.stop();
    // The controller's last calls (the link ending) must still find the window.
    dlg_.reset();
}

void VondrelWindow::LoadPictures() {
    // The ratio the pictures were loaded for; paintEvent compares against it and reloads every
    // picture when the window's ratio changes, such as on a screen with another scale.
    pictureRatio_ = devicePixelRatioF();
    background_ = Picture(kBackground, pictureRatio_);
    logo_ = Picture(kLogo, pictureRatio_);
    bluetoothSymbol_ = Picture(kBluetoothSymbol, pictureRatio_);
    signalSymbol_ = Picture(kSignalSymbol, pictureRatio_);
    language_->setPicture(Picture(kGlobe, pictureRatio_), "Language");
    for (const Button button : {Button::Register, Button::Connect, Button::Disconnect})
        ApplyButtonPicture(button);
}

void VondrelWindow::paintEvent(QPaintEvent*) {
    if (devicePixelRatioF() != pictureRatio_) LoadPictures();
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // With WA_OpaquePaintEvent nothing is painted beneath, so a missing background picture is
    // replaced by a fill in the fallback colour.
    if (background_.isNull()) {
        p.fillRect(rect(), kFallbackBackground);
    } else {
        p.drawPixmap(rect(), background_, background_.rect());
    }
    p.drawPixmap(kSignalSymbolAt, signalSymbol_);
    p.drawPixmap(kBluetoothSymbolAt, bluetoothSymbol_);
    p.drawPixmap(kLogoAt, logo_);
    // The status picture is looked up on every paint from statusIcon_, so Repaint only stores the
    // number and schedules a paint.
    p.drawPixmap(kStatusAt, Picture(StatusPictureNumber(statusIcon_), pictureRatio_));
}

void VondrelWindow::keyPressEvent(QKeyEvent* event) {
    // Both Return and the keypad's Enter click Connect, which emits clicked and so reaches
    // OnConnectClicked; these keys never reach QDialog's own handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        connect_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

PictureButton* VondrelWindow::ButtonOf(Button button) {
    switch (button) {
    case Button::Register:
        return register_;
    case Button::Connect:
        return connect_;
    case Button::Disconnect:
        // Disconnect breaks out so the function ends on a return for every path, including values
        // outside the enumeration.
        break;
    }
    return disconnect_;
}

void VondrelWindow::ApplyButtonPicture(Button button) {
    std::int32_t image = 0;
    const char* key = "";
    switch (button) {
    case Button::Register:
        image = registerImage_;
        key = textkey::kButtonRegister;
        break;
    case Button::Connect:
        image = connectImage_;
        key = textkey::kButtonConnect;
        break;
    case Button::Disconnect:
        image = disconnectImage_;
        key = textkey::kButtonDisconnect;
        break;
    }
    // 0 means the controller has not set an image for this button yet; the members start at 0.
    if (image == 0) return;
    ButtonOf(button)->setPicture(Picture(image, pictureRatio_), Utf8(LookupText(key)));
}

std::int32_t VondrelWindow::buttonImage(Button button) const {
    switch (button) {
    case Button::Register:
        return registerImage_;
    case Button::Connect:
        return connectImage_;
    case Button::Disconnect:
        break;
    }
    return disconnectImage_;
}

void VondrelWindow::SetLabelText(Label label, std::string_view text) {
    (label == Label::DeviceName ? deviceName_ : caption_)->setText(Utf8(text));
    // The caption is set whenever the language changes; the status words follow it.
    if (label == Label::RegisteredDeviceCaption) UpdateStatusDescription();
}

void VondrelWindow::SetButtonImage(Button button, std::int32_t image) {
    switch (button) {
    case Button::Register:
        registerImage_ = image;
        break;
    case Button::Connect:
        connectImage_ = image;
        break;
    case Button::Disconnect:
        disconnectImage_ = image;
        break;
    }
    ApplyButtonPicture(button);
    // The two buttons follow the link; null while the controller is made or ends.
    if (dlg_ && button != Button::Register) {
        // Only Connect and Disconnect changes are written, with the link state and radio state the
        // controller reports at that moment.
        activity_.Write({"the window", dlg_->linkState(), dlg_->radioOpen()});
        UpdateStatusDescription();
    }
}

void VondrelWindow::Repaint(std::int32_t statusIcon) {
    // Stored for paintEvent and StateWords; update() schedules a paint rather than drawing now.
    statusIcon_ = statusIcon;
    UpdateStatusDescription();
    update();
}

// The link and the picture in words. The R37 reports its battery while it charges, which may change
// the picture meanwhile: the words say charging for as long as the device does.
QString VondrelWindow::StateWords() const {
    // Only the two no-device pictures mean no device; any other picture counts as a device.
    const bool device = statusIcon_ != statusimage::kR31NoDevice && statusIcon_ != statusimage::kR37NoDevice;
    const bool charging = device && dlg_ && dlg_->status().charging;
    const QString picture = Utf8(LookupText(
        charging ? textkey::kStatusCharging : kStatusWords[static_cast<std::size_t>(qBound(0, statusIcon_, 10))]));
    const LinkState link = dlg_ ? dlg_->linkState() : LinkState::Idle;
    // Cases in order: idle shows the picture words alone, connecting replaces them, a connected
    // link without a device says connected alone, and otherwise the picture words go into the
    // connected-battery text.
    if (link == LinkState::Idle) return picture;
    if (link == LinkState::Connecting) return Utf8(LookupText(textkey::kStatusConnecting));
    if (!device) return Utf8(LookupText(textkey::kStatusConnected));
    QString words = Utf8(LookupText(textkey::kStatusConnectedBattery)).arg(picture);
    // The R31's pictures are drawn from the battery class.
    if (dlg_->status().isR31 && !charging) {
        // A connected R31 that is not charging gets the connected-battery text, a comma, then the
        // battery-class text with dlg_->batteryClass() filled in.
        words += ", " + Utf8(LookupText(textkey::kStatusBatteryClass)).arg(dlg_->batteryClass());
    }
    return words;
}

void VondrelWindow::UpdateStatusDescription() {
    const QString picture = StateWords();
    const bool reader = dlg_ && dlg_->readerConnected();
    // Three lines: the state words, the rate from the last sample, and whether a reader is
    // connected; the first line alone becomes the accessible name.
    const QString words =
        QString("%1\n%2\n%3")
            .arg(picture, Utf8(LookupText(textkey::kStatusRecordsPerSecond)).arg(recordsPerSecond_),
                 Utf8(LookupText(reader ? textkey::kStatusReaderConnected : textkey::kStatusNoReader)));
    // A tooltip takes anything that looks like markup for rich text: the words are made into rich
    // text that shows them as they are.
    statusSpot_->setToolTip(Qt::convertFromPlainText(words));
    statusSpot_->setAccessibleName(picture);
    statusSpot_->setAccessibleDescription(words);
}

void VondrelWindow::RepaintDeviceLabel() {
    deviceName_->update();
}

void VondrelWindow::FlashCaption() {
    QApplication::alert(this, kFlashMs);
}

void VondrelWindow::ShowMinimized() {
    showMinimized();
}

MessageResult VondrelWindow::ShowMessage(std::string_view text, std::string_view caption, MessageStyle style) {
    return ShowMessageBox(this, text, caption, style);
}

void VondrelWindow::OpenUrl(std::string_view url) {
    QDesktopServices::openUrl(QUrl(Utf8(url)));
}

std::optional<Registration> VondrelWindow::ChooseDevice() {
    // exec runs a nested event loop until the dialog closes; only an accepted dialog's choice is
    // returned, and that choice is itself optional.
    ScanDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.chosen();
}

std::optional<std::string> VondrelWindow::ChooseLanguage(std::string_view current) {
    LanguageSetting dialog(current, this);
    // Cancel yields nullopt, so the controller keeps its language.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.chosenCode();
}

void VondrelWindow::StartVersionCheck() {
    // The question is a function holding its own copy of the server, so it needs neither window
    // nor controller; the reply goes to OnVersionReply, which may show a message box.
    versionCheck_.Start(dlg_->VersionQuestion(), this,
                        [this](const UpdateReply& reply) { dlg_->OnVersionReply(reply); });
}

}  // namespace vondrel::ui
