#pragma once

#include <optional>

#include <QDialog>
#include <QListWidget>
#include <QTimer>

#include "app/device_scan.h"
#include "app/state_files.h"
#include "app/ui/picture_button.h"

namespace vondrel::ui {

// The registration dialog: a Low Energy discovery repeated every 7.5 s, the maker's devices listed
// strongest first with their signal pictures as they are found, those unseen for 15 s dropped, and
// Add or Cancel.
class ScanDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScanDialog(QWidget* parent = nullptr);

    // The device chosen with Add.
    const std::optional<Registration>& chosen() const { return chosen_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter adds the chosen device unless a button has the focus; Escape cancels (QDialog's own).
    void keyPressEvent(QKeyEvent* event) override;
    // Space on the list chooses the row under the cursor, Ctrl+Space toggles it; neither moves it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartDiscovery();
    void RefreshList();
    void OnAdd();
    void StepProgress();

public:
    // The signal picture of a list row with this strength.
    static int SignalPicture(std::int32_t rssi);

private:
    DeviceScan scan_;
    QListWidget* list_;
    PictureButton* add_;
    PictureButton* cancel_;
    // Children, so a test can find them by name.
    QTimer discoveryTimer_{this};
    QTimer progressTimer_{this};
    float progressPosition_ = 0;
    std::optional<Registration> chosen_;
};

}  // namespace vondrel::ui
