/*
 * Implements the commands that read or change the kept state without a link (forget, status and
 * language), plus the controller set-up shared by every command. Each command opens StateFiles in
 * the default folder. Forget goes through a CVondrelDlg on a ConsoleView and refuses while another
 * instance runs, while status and language read or write the files directly. Status combines the
 * registration, the SingleInstance check with the activity file that a running instance writes,
 * the language and the battery class. Results go to stdout, and errors go to stderr with the exit
 * codes of headless_commands.h.
 */
#include <iostream>
#include <optional>
#include <string>

#include "app/activity_file.h"
#include "app/headless/console_view.h"
#include "app/headless/headless_commands.h"
#include "app/headless/terminal_text.h"
#include "app/languages.h"
#include "app/single_instance.h"
#include "app/state_files.h"
#include "framework/bluetooth/address_format.h"

namespace vondrel::headless {

// Only the trace sink is set; every other field keeps ControllerSetup's defaults.
ControllerSetup HeadlessSetup(bool trace) {
    ControllerSetup setup;
    setup.trace = ConsoleView::Trace(trace);
    return setup;
}

int Forget(bool trace) {
    const StateFiles files(StateFiles::DefaultFolder(), ConsoleView::Trace(trace));
    // Checked before the instance test, so "nothing registered" is reported even while a run goes
    // on.
    if (!files.ReadRegistration()) {
        std::cerr << "No device is registered.\n";
        return kExitFailure;
    }
    // A run would go on with a device that is no longer registered, and lose it at its next start.
    const SingleInstance instance;
    if (instance.anotherIsRunning()) {
        std::cerr << "A \"vondrel-headless run\" (or the window) uses the registration: stop it first "
                     "(Ctrl-C, or \"systemctl --user stop vondrel-headless\").\n";
        return kExitFailure;
    }
    ConsoleView view;
    CVondrelDlg dlg(view, HeadlessSetup(trace));
    if (!dlg.ForgetRegistration()) {
        std::cerr << "The registration could not be removed from " << Printable(files.folder().string()) << ".\n";
        return kExitFailure;
    }
    std::cout << "The registration is forgotten.\n";
    return kExitOk;
}

namespace {

// The battery class kept, in words: 5 is the class of a battery seen at its fullest.
std::string BatteryClassWords(std::int32_t batteryClass) {
    // Indexed by class minus one: class 3 gives "battery class 3: medium".
    constexpr const char* kWords[] = {"very low", "low", "medium", "fairly high", "high"};
    const std::string number = "battery class " + std::to_string(batteryClass) + ": ";
    // A value outside 1 to 5, such as 7, gives "battery class 7: unknown (taken as 5)".
    if (batteryClass < 1 || batteryClass > 5) return number + "unknown (taken as 5)";
    return number + kWords[batteryClass - 1];
}

const char* LinkWords(LinkState link) {
    switch (link) {
    case LinkState::Idle:
        return "none";
    case LinkState::Connecting:
        return "connecting";
    case LinkState::Up:
        return "up, relaying";
    }
    // Covers a value outside the three cases.
    return "none";
}

// Whether a run or the window is active, whether it holds the radio, and its link.
void PrintActivity() {
    const SingleInstance instance;
    // Without another instance the activity file is not read at all, and the link is reported as
    // none.
    if (!instance.anotherIsRunning()) {
        std::cout << "Active: no run and no window\nLink: none\n";
        return;
    }
    // When Read yields nothing while an instance runs, activity and link are reported as unknown
    // and not guessed.
    const std::optional<Activity> activity = ActivityFile().Read();
    if (!activity) {
        std::cout << "Active: a run or the window (what it does is not known)\nLink: not known\n";
        return;
    }
    std::cout << "Active: " << Printable(activity->program)
              << (activity->holdsRadio ? ", holding the radio (a dongle is not free for another program)"
                                       : ", not holding a radio")
              << "\n"
              << "Link: " << LinkWords(activity->link) << "\n";
}

}  // namespace

int Status() {
    const StateFiles files(StateFiles::DefaultFolder(), ConsoleView::Trace(false));
    const std::optional<Registration> registration = files.ReadRegistration();
    std::cout << "Registered device: ";
    // An address of 0 counts as no registration, as it does for the run command.
    if (registration && registration->address != 0) {
        std::cout << Printable(registration->deviceName) << " (" << zorBluetooth::FormatAddress(registration->address)
                  << ")\n";
    } else {
        std::cout << "none\n";
    }
    PrintActivity();
    const std::optional<std::string> code = files.ReadLanguage();
    // Without a saved code, the language LanguageOf gives is shown and marked as the default.
    const vondrel::Language& language = LanguageOf(code.value_or(""));
    std::cout << "Language: " << language.code << " (" << language.name << ")" << (code ? "" : ", the default") << "\n";
    const std::optional<std::int32_t> batteryClass = files.ReadBatteryClass();
    std::cout << "Battery kept: ";
    if (batteryClass) {
        std::cout << BatteryClassWords(*batteryClass) << "\n";
    } else {
        std::cout << "none yet\n";
    }
    std::cout << "State folder: " << Printable(files.folder().string()) << "\n";
    return kExitOk;
}

// Writes the file even while a run goes on; such a run takes the new language over at its next
// periodic look at the file.
int Language(std::optional<std::string_view> code) {
    const StateFiles files(StateFiles::DefaultFolder(), ConsoleView::Trace(false));
    if (!code) {
        const std::optional<std::string> kept = files.ReadLanguage();
        const vondrel::Language& language = LanguageOf(kept.value_or(""));
        std::cout << language.code << " (" << language.name << ")" << (kept ? "" : ", the default") << "\n";
        return kExitOk;
    }
    const vondrel::Language* found = FindLanguage(*code);
    // An unknown code is a usage error (exit 2), not a failure.
    if (found == nullptr) {
        std::cerr << "vondrel-headless: CODE must be one of kr, en, cn, jp and ru (or ko, zh, ja).\n";
        return kExitUsage;
    }
    // The entry found, not the text typed, supplies the code that is saved and printed.
    const vondrel::Language& language = *found;
    // The window reads only its own codes.
    if (!files.SaveLanguage(language.code)) {
        std::cerr << "The language could not be saved in " << Printable(files.folder().string()) << ".\n";
        return kExitFailure;
    }
    std::cout << "Messages are now in " << language.name << " (" << language.code << ").\n";
    return kExitOk;
}

}  // namespace vondrel::headless
