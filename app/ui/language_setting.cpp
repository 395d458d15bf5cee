/*
 * Builds a fixed-size dialog with one radio button per entry of kLanguages, plus OK and Cancel.
 * Positions are scaled from a 96 DPI layout. Each radio's toggled signal keeps chosen_ on the code
 * of the checked language. OK accepts and Cancel rejects; the caller reads chosenCode after the
 * dialog ends.
 */
#include "app/ui/language_setting.h"

#include <QPushButton>
#include <QRadioButton>

#include "app/languages.h"

namespace vondrel::ui {

namespace {
// The radio buttons are numbered from here in the order of the languages.
constexpr int kFirstRadio = 1019;
}  // namespace

LanguageSetting::LanguageSetting(std::string_view current, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Language");
    // At 144 DPI sx is 1.5, so x(90) gives 135 pixels.
    const double sx = logicalDpiX() / 96.0;
    const double sy = logicalDpiY() / 96.0;
    auto x = [sx](double v) { return static_cast<int>(v * sx); };
    auto y = [sy](double v) { return static_cast<int>(v * sy); };
    // Starts from the code LanguageOf gives for `current`, so the radio with that code starts
    // checked. After Cancel, chosen_ may still hold a code picked before cancelling.
    chosen_ = std::string(LanguageOf(current).code);
    int row = 0;
    for (const Language& language : kLanguages) {
        auto* radio = new QRadioButton(QString::fromUtf8(language.name.data(), qsizetype(language.name.size())), this);
        // Rows are numbered from kFirstRadio, so the third language's radio is named "1021".
        radio->setObjectName(QString::number(kFirstRadio + row));
        radio->setGeometry(x(90), y(25 + 40 * row), x(70), y(20));
        radio->setChecked(language.code == chosen_);
        // The keyboard starts on the chosen language, so the arrow keys move from there.
        if (radio->isChecked()) radio->setFocus();
        // Only the checking half of a toggle updates chosen_; the radio being unchecked at the
        // same moment is ignored.
        connect(radio, &QRadioButton::toggled, this, [this, code = language.code](bool on) {
            if (on) chosen_ = std::string(code);
        });
        ++row;
    }
    auto* ok = new QPushButton("Ok", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setObjectName("1");
    cancel->setObjectName("2");
    // Only the positions of OK and Cancel scale; their 75 by 23 size stays in raw pixels.
    ok->setGeometry(x(35), y(230), 75, 23);
    cancel->setGeometry(x(135), y(230), 75, 23);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(x(250), y(325));
}

}  // namespace vondrel::ui
