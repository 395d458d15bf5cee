/*
 * A fixed-size dialog that keeps searching for nearby devices and lets the user pick one to
 * register. Two timers drive it: every 7.5 s StartDiscovery begins a 7 s scan and prunes stale
 * devices, and every 30 ms StepProgress slides the bar along its track. The scan's change callback
 * rebuilds the list, keeping the choice and the cursor by device address. Add, Enter and a double
 * click all go through OnAdd, which stores the choice in chosen_ and accepts; Cancel rejects.
 */
#include "app/ui/scan_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "app/program.h"
#include "app/text_keys.h"
#include "app/texts.h"
#include "app/trace.h"
#include "app/ui/dialog_button_images.h"
#include "app/ui/fonts.h"
#include "app/ui/message_box.h"
#include "app/ui/pictures.h"

namespace vondrel::ui {

namespace {

// Each scan asks for 7 seconds and a new one starts every 7.5, so the period is longer than one
// scan.
constexpr std::uint8_t kDiscoverySeconds = 7;
constexpr int kDiscoveryPeriodMs = 7500;
constexpr int kProgressStepMs = 30;
constexpr float kProgressStep = 2.0f;
constexpr int kProgressBarWidth = 80;
constexpr QRect kProgressTrack{38, 395, 400, 12};
constexpr QColor kDialogBackground{27, 33, 70};
constexpr QColor kTrackColour{200, 200, 200};
constexpr QColor kBarColour{110, 168, 238};
constexpr int kListSymbol = 138;
// Each row keeps its device's address and raw name in these roles, because the row text also
// carries the signal strength.
constexpr int kAddressRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The label belongs to parent, which deletes it. Its object name is the given number string.
QLabel* WhiteLabel(QWidget* parent, const char* number, QRect at, const QFont& font, const std::string& text) {
    auto* label = new QLabel(parent);
    // The texts of the text files are shown as they are, markup and all.
    label->setTextFormat(Qt::PlainText);
    label->setText(Utf8(text));
    label->setObjectName(number);
    label->setGeometry(at);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet("color: white; background: transparent;");
    return label;
}

// Keeps the low 48 bits as 12 upper-case hex digits, zero padded: 0x1a2b becomes 000000001A2B.
QString AddressText(std::uint64_t address) {
    return QString("%1").arg(address & 0xFFFFFFFFFFFFull, 12, 16, QChar('0')).toUpper();
}

}  // namespace

// Maps signal strength to a bar picture: above -64 gives 220, -64 to -75 gives 219, -76 to -85
// gives 218, anything weaker 217. Exactly -64 therefore gives 219, not 220.
int ScanDialog::SignalPicture(std::int32_t rssi) {
    if (rssi > -64) return 220;
    if (rssi >= -75) return 219;
    if (rssi >= -85) return 218;
    return 217;
}

ScanDialog::ScanDialog(QWidget* parent) : QDialog(parent) {
    setFixedSize(510, 570);
    setWindowTitle(kProgramName);
    (void)LoadTexts(CurrentLanguage());

    WhiteLabel(this, "1009", {38, 0, 300, 130}, LabelFont("맑은 고딕", 40, 13, 400), LookupText(textkey::kAddDevice));
    WhiteLabel(this, "1010", {38, 90, 350, 80}, LabelFont("맑은 고딕", 21, 6, 400),
               LookupText(textkey::kDeviceSearchSelect));
    list_ = new QListWidget(this);
    list_->setObjectName("1006");
    list_->setGeometry(38, 160, 400, 220);
    list_->setFont(LabelFont("맑은 고딕", 20, 8, 400));
    list_->setIconSize(QSize(43, 36));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAccessibleName(Utf8(LookupText(textkey::kDeviceSearchSelect)));

    const DialogButtonImages& pictures = DialogButtonImagesOf(CurrentLanguage());
    add_ = new PictureButton(this);
    add_->setObjectName("1008");
    add_->setGeometry(38, 452, 185, 47);
    add_->setPicture(Picture(pictures.add, devicePixelRatioF()), Utf8(LookupText(textkey::kButtonAdd)));
    cancel_ = new PictureButton(this);
    cancel_->setObjectName("2");
    cancel_->setGeometry(260, 452, 185, 47);
    cancel_->setPicture(Picture(pictures.cancel, devicePixelRatioF()), Utf8(LookupText(textkey::kButtonCancel)));
    connect(add_, &QAbstractButton::clicked, this, &ScanDialog::OnAdd);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    // Enter on the list reaches keyPressEvent; a double click adds the device under the pointer.
    connect(list_, &QListWidget::itemDoubleClicked, this, &ScanDialog::OnAdd);
    list_->installEventFilter(this);
    setTabOrder(list_, add_);
    setTabOrder(add_, cancel_);
    list_->setFocus();

    scan_.OnChanged([this] { RefreshList(); });
    discoveryTimer_.setObjectName("discovery");
    progressTimer_.setObjectName("progress");
    connect(&discoveryTimer_, &QTimer::timeout, this, &ScanDialog::StartDiscovery);
    connect(&progressTimer_, &QTimer::timeout, this, &ScanDialog::StepProgress);
    discoveryTimer_.start(kDiscoveryPeriodMs);
    progressTimer_.start(kProgressStepMs);
    // A zero-delay single shot starts the first scan once the event loop runs, instead of waiting
    // a full 7.5 s period.
    QTimer::singleShot(0, this, &ScanDialog::StartDiscovery);
}

void ScanDialog::StartDiscovery() {
    const DeviceScan::Start started = scan_.Begin(kDiscoverySeconds);
    // Without an LE radio the message is shown and the list is left as it is. A refused discovery
    // still prunes first and then shows its message.
    if (started == DeviceScan::Start::NoLeRadio) {
        ShowMessageBox(this, LookupText(textkey::kDongleError), kProgramName, MessageStyle{});
        return;
    }
    if (scan_.PruneStale()) RefreshList();
    if (started == DeviceScan::Start::DiscoveryRefused)
        ShowMessageBox(this, LookupText(textkey::kConnectCheck), kProgramName, MessageStyle{});
}

void ScanDialog::RefreshList() {
    // The chosen device and the keyboard cursor stay on their devices across the rebuild; the
    // cursor may stand on a row that is not chosen, and goes to the chosen one if its device left.
    const QList<QListWidgetItem*> selection = list_->selectedItems();
    const QListWidgetItem* current = selection.isEmpty() ? nullptr : selection.front();
    // clear deletes every item, so the old choice and cursor are remembered as addresses, not item
    // pointers.
    std::optional<qulonglong> selected, cursor;
    if (current != nullptr) {
        selected = current->data(kAddressRole).toULongLong();
        TraceLine(TraceJoin("선택 위치", list_->row(current)));
        TraceLine(TraceJoin("선택 address : ", AddressText(*selected).toStdString()));
    }
    if (const QListWidgetItem* item = list_->currentItem()) cursor = item->data(kAddressRole).toULongLong();
    const std::vector<SeenDevice> devices = scan_.Devices();
    list_->clear();
    QListWidgetItem* cursorItem = nullptr;
    QListWidgetItem* selectedItem = nullptr;
    for (const SeenDevice& device : devices) {
        auto* item = new QListWidgetItem(QIcon(Picture(SignalPicture(device.rssi), devicePixelRatioF())),
                                         QString("  [%1] %2").arg(device.rssi).arg(Utf8(device.name)), list_);
        item->setData(kAddressRole, QVariant::fromValue<qulonglong>(device.address));
        item->setData(kNameRole, Utf8(device.name));
        item->setToolTip(AddressText(device.address));
        item->setSizeHint(QSize(392, 40));
        // An empty optional equals no address, so nothing matches when no row was chosen.
        if (device.address == cursor) cursorItem = item;
        if (device.address == selected) selectedItem = item;
    }
    if (selectedItem != nullptr) selectedItem->setSelected(true);
    if (cursorItem == nullptr) cursorItem = selectedItem;
    if (cursorItem != nullptr) {
        // NoUpdate moves the cursor without touching the selection, so a cursor on an unchosen row
        // stays unchosen.
        list_->setCurrentItem(cursorItem, QItemSelectionModel::NoUpdate);
        list_->scrollToItem(cursorItem);
    }
}

void ScanDialog::OnAdd() {
    const QList<QListWidgetItem*> selection = list_->selectedItems();
    // With nothing chosen, a prompt is shown and the dialog stays open.
    if (selection.isEmpty()) {
        ShowMessageBox(this, LookupText(textkey::kSelectDevice), kProgramName, MessageStyle{});
        return;
    }
    const QListWidgetItem* item = selection.front();
    // In single selection mode at most one row is selected. The registration takes its address and
    // raw name, not the row text.
    chosen_ = Registration{item->data(kAddressRole).toULongLong(), item->data(kNameRole).toString().toStdString()};
    accept();
}

void ScanDialog::keyPressEvent(QKeyEvent* event) {
    // Enter goes through add_'s click, so it takes the same path as the button, prompt included.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        add_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Every row begins with spaces, so the list's own type-ahead would take a Space for a search and
// move the cursor to another device.
bool ScanDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_ || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Other keys return false and reach the list as usual. Space is always consumed, even with no
    // current row.
    if (key->key() != Qt::Key_Space) return false;
    // Ctrl+Space takes the choice back, as it does in any list.
    if (QListWidgetItem* item = list_->currentItem())
        item->setSelected(!(key->modifiers() & Qt::ControlModifier) || !item->isSelected());
    return true;
}

void ScanDialog::StepProgress() {
    // The sum is truncated to a whole pixel. Past the track's 400 px width it jumps to -80, so the
    // bar slides back in from the left: 400 stays, 402 wraps.
    progressPosition_ = static_cast<float>(static_cast<int>(progressPosition_ + kProgressStep));
    if (progressPosition_ > kProgressTrack.width()) progressPosition_ = -kProgressBarWidth;
    // Only the track area is repainted each step.
    update(kProgressTrack);
}

void ScanDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kDialogBackground);
    p.drawPixmap(350, 40, Picture(kListSymbol, devicePixelRatioF()));
    p.fillRect(kProgressTrack, kTrackColour);
    // The clip keeps the bar inside the track while it enters at a negative offset or leaves past
    // the right end.
    p.setClipRect(kProgressTrack);
    p.fillRect(QRect(kProgressTrack.left() + static_cast<int>(progressPosition_), kProgressTrack.top(),
                     kProgressBarWidth, kProgressTrack.height()),
               kBarColour);
}

}  // namespace vondrel::ui
