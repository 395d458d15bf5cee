// Text from outside the program (a device's advertised name, the values of a text file) in the
// window, the registration dialog and a message box: whatever markup it holds is shown as it is.
// Taken for rich text, an image tag naming a device file would read it without end.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "app/text_keys.h"
#include "app/ui/scan_dialog.h"
#include "app/ui/vondrel_window.h"
#include "tests/ui/window_test_support.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"

namespace vondrel::ui {
namespace {

// Feeds markup in through a simulated device's advertised name and through a text file for the kr
// language, then checks that labels show it verbatim as plain text, message boxes use plain text
// and tooltips carry the raw strings. The fixture writes Vondrel_ko.xml, with each value escaped,
// into a folder of its own and makes that folder current for the test. The test then switches to
// kr, registers the device through the dialog and checks the window, the dialog, every box shown
// and the status tooltip.
constexpr std::uint64_t kAddress = 0x00A050000037;
const std::string kName = "MorvasetR37<img src=/dev/zero>";

// Builds a table of 2000 rows; shown as plain text it must appear character for character.
std::string HugeTable() {
    std::string table = "<table>";
    for (int row = 0; row < 2000; ++row)
        table += "<tr><td>x</td><td>y</td></tr>";
    return table + "</table>";
}

const std::string kCaption = "<b>x</b><img src=/dev/zero>";
const std::string kImage = "<img src=/dev/zero>";
const std::string kTable = HugeTable();
const std::string kSelectDevice = "<img src=/dev/zero>" + kTable;
// %1 receives the count, so the status tooltip expects "0 <b>records</b>" with the tags kept.
const std::string kRecordsPerSecond = "%1 <b>records</b>";

// Escapes the characters that would break a double-quoted attribute, and each value must come back
// from the file unchanged; single quotes pass through as they are.
std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The process works in a folder of the test's own, where the text files are looked for first.
class ScopedCurrentDirectory {
public:
    // Saves the current folder before switching to the new one; the destructor switches back and
    // ignores any error, so it does not throw.
    explicit ScopedCurrentDirectory(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentDirectory() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::filesystem::path old_;
};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Both the format and the text are checked: a PlainText label holding the raw string shows its
// tags as characters.
void ExpectPlainLabel(QWidget& parent, const char* number, const std::string& text) {
    const auto* label = Control<QLabel>(parent, number);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << number;
    EXPECT_EQ(label->text(), Q(text)) << number;
}

class HostileTextTest : public ::testing::Test {
protected:
    HostileTextTest() {
        bled112sim::DeviceConfig device = bled112sim::MakeR37(kAddress, kName);
        device.rssi = -50;
        dongle_.AddDevice(std::move(device));
        // Each pair is a text key and the markup it is given in the written file.
        const std::pair<const char*, std::string> items[] = {
            {textkey::kRegisteredDevice, kCaption},
            {textkey::kAddDevice, kImage},
            {textkey::kDeviceSearchSelect, kTable},
            {textkey::kSelectDevice, kSelectDevice},
            {textkey::kButtonAdd, kImage},
            {textkey::kStatusNoDevice, kImage},
            {textkey::kStatusRecordsPerSecond, kRecordsPerSecond},
            {textkey::kStatusNoReader, kTable},
        };
        std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<texts>\n";
        for (const auto& [key, value] : items)
            file += std::string("<item key=\"") + key + "\" value=\"" + XmlEscaped(value) + "\"/>\n";
        texts_.Write("Vondrel_ko.xml", file + "</texts>\n");
    }

    bled112sim::Dongle dongle_;
    ScopedEnv ports_{"VONDREL_BLED112_PORTS", dongle_.port_path().c_str()};
    TempDir dir_;
    TempDir texts_;
    // Declared after texts_, so the folder exists before it becomes current; it is destroyed
    // first, so the old folder comes back before texts_ goes.
    ScopedCurrentDirectory workingIn_{texts_.path()};
    BoxAnswerer boxes_;
};

TEST_F(HostileTextTest, MarkupInNamesAndTextsIsShownAsItIs) {
    std::vector<Qt::TextFormat> boxFormats;
    // Each time a box is asked about, this records the text format of every box that is open and
    // holds none of them.
    boxes_.hold = [&](const QString&) {
        for (const QMessageBox* box : BoxAnswerer::OpenBoxes())
            boxFormats.push_back(box->textFormat());
        return false;
    };
    VondrelWindow window(SetupIn(dir_));
    window.show();
    window.controller().ApplyLanguage("kr");
    ExpectPlainLabel(window, "1004", kCaption);

    bool listed = false;
    // The first call that sees a row checks the texts, presses Add with nothing chosen to raise
    // the markup box, then selects the row. Every call then presses Add, and once a row is
    // selected this closes the dialog.
    DialogDriver<ScanDialog> driver([&](ScanDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>("1006");
        ASSERT_NE(list, nullptr);
        if (list->count() < 1) return;
        if (!listed) {
            listed = true;
            // The row shows the RSSI and the advertised name with its tag left intact.
            EXPECT_EQ(list->item(0)->text(), "  [-50] " + Q(kName));
            ExpectPlainLabel(dialog, "1009", kImage);
            ExpectPlainLabel(dialog, "1010", kTable);
            EXPECT_EQ(ToolTipShown(*Control<QAbstractButton>(dialog, "1008")), Q(kImage));
            SaveScreenshot(dialog, "hostile-text-registration");
            // Add with nothing chosen: a box whose text is markup.
            dialog.findChild<QAbstractButton*>("1008")->click();
            list->item(0)->setSelected(true);
        }
        dialog.findChild<QAbstractButton*>("1008")->click();
    });
    const DialogDeadline<ScanDialog> deadline;
    Control<QAbstractButton>(window, "1000")->click();

    EXPECT_TRUE(boxes_.Saw(Q(kSelectDevice)));
    ASSERT_FALSE(boxFormats.empty());
    for (const Qt::TextFormat format : boxFormats)
        EXPECT_EQ(format, Qt::PlainText);
    ASSERT_EQ(window.controller().registeredAddress(), kAddress) << boxes_.seen.join(" | ").toStdString();
    ExpectPlainLabel(window, "1005", kName);
    // The status tooltip joins three texts with newlines, with %1 replaced by a count of 0.
    EXPECT_EQ(ToolTipShown(*Control<QWidget>(window, "status")), Q(kImage + "\n0 <b>records</b>\n" + kTable));
    SaveScreenshot(window, "hostile-text-main");
}

}  // namespace
}  // namespace vondrel::ui
