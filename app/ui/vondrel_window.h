#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "app/activity_file.h"
#include "app/status_view.h"
#include "app/ui/background_version_check.h"
#include "app/ui/framework_messages.h"
#include "app/ui/picture_button.h"
#include "app/vondrel_dlg.h"

namespace vondrel::ui {

// The main window: a skinned dialog of fixed size over the controller, which it shows through
// StatusView. Closing it (close box or Escape) ends the program.
class VondrelWindow : public QDialog, public StatusView {
    Q_OBJECT
public:
    static constexpr QSize kSize{540, 620};
    static constexpr QColor kFallbackBackground{240, 240, 240};

    explicit VondrelWindow(ControllerSetup setup = {}, QWidget* parent = nullptr);
    ~VondrelWindow() override;

    CVondrelDlg& controller() { return *dlg_; }
    int statusIcon() const { return statusIcon_; }
    // The picture a button shows now.
    std::int32_t buttonImage(Button button) const;

    void SetLabelText(Label label, std::string_view text) override;
    void SetButtonImage(Button button, std::int32_t image) override;
    void Repaint(std::int32_t statusIcon) override;
    void RepaintDeviceLabel() override;
    void FlashCaption() override;
    void ShowMinimized() override;
    MessageResult ShowMessage(std::string_view text, std::string_view caption, MessageStyle style) override;
    void OpenUrl(std::string_view url) override;
    std::optional<Registration> ChooseDevice() override;
    std::optional<std::string> ChooseLanguage(std::string_view current) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter presses Connect unless a button has the focus; Escape closes (QDialog's own).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadPictures();
    PictureButton* ButtonOf(Button button);
    void ApplyButtonPicture(Button button);
    QString StateWords() const;
    void UpdateStatusDescription();
    void StartVersionCheck();

    FrameworkMessages messages_;
    PictureButton* register_;
    PictureButton* connect_;
    PictureButton* disconnect_;
    PictureButton* language_;
    QLabel* bluetooth_;
    QLabel* caption_;
    QLabel* deviceName_;
    QLabel* models_;
    // Carries the status picture's description for tooltips and screen readers: what the picture
    // shows, the records relayed a second (over the last sample) and whether a reader has the socket.
    QWidget* statusSpot_;
    QTimer batteryTimer_;
    QTimer versionTimer_;
    // Samples the controller's record count for the status picture's description.
    QTimer rateTimer_;
    std::uint64_t lastRecordsRelayed_ = 0;
    std::uint64_t recordsPerSecond_ = 0;
    BackgroundVersionCheck versionCheck_;

    qreal pictureRatio_ = 0;
    QPixmap background_;
    QPixmap logo_;
    QPixmap bluetoothSymbol_;
    QPixmap signalSymbol_;
    int statusIcon_ = 4;
    std::int32_t registerImage_ = 0, connectImage_ = 0, disconnectImage_ = 0;

    // For "vondrel-headless status": what the window does, written when the link changes.
    ActivityFile activity_;
    std::unique_ptr<CVondrelDlg> dlg_;
};

}  // namespace vondrel::ui
