/*
 * Decides, before Qt starts, whether the command line is answered here or handed on to Qt.
 * AnswerCommandLine walks the arguments in order: --help (or -h) and --version print to `out` and
 * end with status 0 as soon as they are met, and every other argument must be one of the Qt
 * options in kQtOptions. Anything else goes through Usage, which writes to `err` and yields status
 * 2. When every argument passes, nothing is returned and the caller opens the window.
 */
#include "app/ui/command_line.h"

#include <span>
#include <string>
#include <string_view>

#include "app/program.h"

namespace vondrel::ui {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

constexpr char kSynopsis[] =
    "usage: vondrel [QT-OPTION...]\n"
    "       vondrel --help | --version\n";

constexpr char kHelp[] =
    "vondrel: registers one of Morvaset's R31 or R37 devices, connects to it\n"
    "through a BLED112 dongle, shows its battery and charging state, and relays\n"
    "every data notification to the local socket RawData_pipe. One Vondrel runs\n"
    "per user; vondrel-headless does the same without a window.\n"
    "\n"
    "Options:\n"
    "  --help       this text\n"
    "  --version    the program's version\n"
    "Qt's own options are taken too, such as -platform NAME, -style NAME and\n"
    "-reverse.\n"
    "\n"
    "State files: $XDG_DATA_HOME/Morvaset/BT/Vondrel (or\n"
    "~/.local/share/Morvaset/BT/Vondrel), shared with vondrel-headless.\n"
    "See vondrel(1).\n"
    "\n"
    "Exit status: 0 the window was closed, 1 Vondrel already runs for this user,\n"
    "2 bad usage.\n";

struct QtOption {
    std::string_view name;
    bool takesValue;
};

// What QGuiApplication and QApplication take out of the command line.
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"display", true},         {"geometry", true},
    {"style", true},           {"stylesheet", true},
    {"qmljsdebugger", true},   {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"sync", false},
};

// Strips one or two leading dashes and everything from the first '=', so "-style", "--style" and
// "--style=fusion" all match "style". An argument without a leading dash is never an option here.
const QtOption* FindQtOption(std::string_view argument) {
    if (!argument.starts_with('-')) return nullptr;
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    argument = argument.substr(0, argument.find('='));
    for (const QtOption& option : kQtOptions) {
        if (option.name == argument) return &option;
    }
    return nullptr;
}

// Only printable ASCII reaches the terminal: an argument may hold anything.
std::string Quoted(std::string_view argument) {
    std::string text = "\"";
    for (const char c : argument)
        text += c >= ' ' && c <= '~' ? c : '?';
    return text + "\"";
}

// Prints the problem, the synopsis and a pointer to --help on `err`, and returns the usage status
// so callers can return it directly.
int Usage(std::ostream& err, std::string_view problem) {
    err << "vondrel: " << problem << "\n" << kSynopsis << "Try \"vondrel --help\".\n";
    return kExitUsage;
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
    const std::span<char*> all(argv, static_cast<std::size_t>(argc));
    // Starts at 1 to skip the program name. Arguments are judged in order, so "vondrel --bogus
    // --help" fails on --bogus before --help is seen.
    for (std::size_t i = 1; i < all.size(); ++i) {
        const std::string_view argument = all[i];
        if (argument == "--help" || argument == "-h") {
            out << kSynopsis << "\n" << kHelp;
            return kExitOk;
        }
        if (argument == "--version") {
            out << "vondrel " << kProgramVersion << "\n";
            return kExitOk;
        }
        const QtOption* option = FindQtOption(argument);
        if (option == nullptr) {
            return Usage(err, argument.starts_with('-') ? "unknown option " + Quoted(argument) + "."
                                                        : "no arguments are taken, " + Quoted(argument) + " given.");
        }
        // A value option written without '=' consumes the next argument, so in "-style fusion" the
        // word "fusion" is not taken as a stray argument. The same option as the last argument is
        // a usage error.
        if (option->takesValue && argument.find('=') == std::string_view::npos) {
            if (i + 1 == all.size()) return Usage(err, Quoted(argument) + " takes a value.");
            ++i;
        }
    }
    // Every argument was a Qt option; argv is left for Qt to read.
    return std::nullopt;
}

}  // namespace vondrel::ui
