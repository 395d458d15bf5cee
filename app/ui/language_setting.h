#pragma once

#include <string>
#include <string_view>

#include <QDialog>

namespace vondrel::ui {

// The language choice: five radio buttons, OK and Cancel, laid out for the screen's resolution.
class LanguageSetting : public QDialog {
    Q_OBJECT
public:
    explicit LanguageSetting(std::string_view current, QWidget* parent = nullptr);

    const std::string& chosenCode() const { return chosen_; }

private:
    std::string chosen_;
};

}  // namespace vondrel::ui
