/*
 * Parses the headless program's command line and runs the matching command. Main splits argv into
 * a command and its arguments, and turns a std::system_error into a failure exit. Dispatch answers
 * help and version first, strips --trace, checks each command's argument count, and parses
 * addresses and scan seconds. It then hands off to the command functions, creating a SignalLoop
 * for scan, register and run. Anything that fits no command ends in Usage, which prints the
 * synopsis and returns the usage exit code.
 */
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/headless/headless_commands.h"
#include "app/headless/terminal_text.h"
#include "app/program.h"

namespace vondrel::headless {
namespace {

constexpr std::uint8_t kDefaultScanSeconds = 8;
// These limits also appear in the usage message and both help texts, so changing them means
// changing those strings too.
constexpr int kMinScanSeconds = 2;
constexpr int kMaxScanSeconds = 61;

// Printed by Usage on standard error, and ahead of the full help on standard output.
constexpr char kSynopsis[] =
    "usage: vondrel-headless scan [SECONDS]\n"
    "       vondrel-headless register ADDRESS\n"
    "       vondrel-headless forget\n"
    "       vondrel-headless run [--reconnect] [--stats]\n"
    "       vondrel-headless status\n"
    "       vondrel-headless language [CODE]\n"
    "       vondrel-headless [COMMAND] --help | --version\n";

// Printed after the synopsis by Help when no per-command entry matches the name.
constexpr char kHelp[] =
    "vondrel-headless: Vondrel without a window. Registers one of Morvaset's R31 or\n"
    "R37 devices, connects to it through a BLED112 dongle or this computer's own\n"
    "adapter (BlueZ), and relays every data notification to a local socket.\n"
    "\n"
    "Commands:\n"
    "  scan [SECONDS]     list the maker's devices around, as they are seen\n"
    "                     (2 to 61 s, default 8)\n"
    "  register ADDRESS   register a device seen nearby within 15 s; ADDRESS is 12\n"
    "                     hexadecimal digits, alone or in pairs separated by colons\n"
    "                     or dashes (001A7DDA7113, 00:1A:7D:DA:71:13)\n"
    "  forget             forget the registered device (not while a run uses it)\n"
    "  run                connect to the registered device and relay its data\n"
    "                     until stopped\n"
    "    --reconnect      when the link ends or cannot be set up, try again every\n"
    "                     5 s\n"
    "    --stats          every 5 s, the records relayed, the rate, and how often\n"
    "                     the reading of the stack held back because the program\n"
    "                     fell behind\n"
    "  status             the registered device, whether a run or the window is\n"
    "                     active (holding the radio) and its link, the language and\n"
    "                     the battery class kept\n"
    "  language [CODE]    show, or set, the language of the messages: kr, en, cn,\n"
    "                     jp or ru (or the ISO codes ko, zh, ja); Korean until one\n"
    "                     is chosen. A run follows a change within seconds\n"
    "Every command also takes --trace (the controller's own trace lines) and --help.\n"
    "\n"
    "The stream: the socket RawData_pipe in $XDG_RUNTIME_DIR (or /tmp/vondrel-UID).\n"
    "Each notification of the device becomes one 62-byte record: its bytes as they\n"
    "came, then zeros. One reader at a time: a second is disconnected at once, and\n"
    "reads end of file.\n"
    "\n"
    "State files: $XDG_DATA_HOME/Morvaset/BT/Vondrel (or\n"
    "~/.local/share/Morvaset/BT/Vondrel): address.txt (the registered device),\n"
    "language.txt and batteryState.txt; the window uses the same files.\n"
    "\n"
    "Environment:\n"
    "  VONDREL_BLED112_PORTS    colon-separated device paths taken as BLED112\n"
    "                           dongles besides those udev finds\n"
    "  DBUS_SYSTEM_BUS_ADDRESS  the bus on which BlueZ is asked for the adapter\n"
    "  XDG_DATA_HOME, XDG_RUNTIME_DIR  as above\n"
    "\n"
    "Exit status: 0 done (run: stopped by SIGINT or SIGTERM); 1 failure, among them\n"
    "no Bluetooth radio found; 2 bad usage; 3 run without --reconnect: the link\n"
    "ended or could not be set up.\n";

// One per-command help text, found by exact command name.
struct CommandHelp {
    std::string_view command;
    std::string_view text;
};

// A name missing from this table, including the empty one, falls back to the full help.
constexpr CommandHelp kCommandHelp[] = {
    {"scan",
     "usage: vondrel-headless scan [SECONDS]\n"
     "Discovers for SECONDS (2 to 61, default 8) and prints each of the maker's\n"
     "devices when it is first seen: its address, its signal strength in dBm and its\n"
     "name.\n"},
    {"register",
     "usage: vondrel-headless register ADDRESS\n"
     "Discovers for up to 15 s until the device is seen, then keeps it as the\n"
     "registered device. ADDRESS: 12 hexadecimal digits, alone or in pairs separated\n"
     "by colons or dashes.\n"},
    {"forget",
     "usage: vondrel-headless forget\n"
     "Forgets the registered device. Refused while a \"vondrel-headless run\" uses it.\n"},
    {"run",
     "usage: vondrel-headless run [--reconnect] [--stats] [--trace]\n"
     "Connects to the registered device and relays its data to the socket\n"
     "RawData_pipe in $XDG_RUNTIME_DIR until SIGINT or SIGTERM (exit 0). Without\n"
     "--reconnect, no radio ends the run with exit status 1, and a link that ends or\n"
     "cannot be set up with 3; with it, the run tries again every 5 s, also finding a\n"
     "dongle that was plugged out and in again. --stats prints the records relayed\n"
     "every 5 s. A language chosen meanwhile is followed.\n"},
    {"status",
     "usage: vondrel-headless status\n"
     "Shows the registered device, whether a run or the window is active, whether it\n"
     "holds the radio and the state of its link, the language of the messages and\n"
     "the battery class kept.\n"},
    {"language",
     "usage: vondrel-headless language [CODE]\n"
     "Without CODE, shows the language of the messages; with it, sets it for the\n"
     "program and the window: kr (Korean, the default), en (English), cn (Chinese),\n"
     "jp (Japanese) or ru (Russian); the ISO codes ko, zh and ja are taken too. A run\n"
     "under way follows the change within seconds.\n"},
};

// Twelve hexadecimal digits, alone or in pairs separated by colons or by dashes.
std::optional<std::uint64_t> ParseAddress(std::string_view text) {
    // Separators are dropped into this string first, so both accepted forms end in the same
    // hexadecimal parse.
    std::string digits;
    // Seventeen characters is the length of six pairs with five separators; any other length is
    // parsed as is and must then be exactly 12 digits.
    if (text.size() == 17) {
        // The third character fixes the separator, and every index with i % 3 == 2 must equal it,
        // so colons and dashes cannot be mixed. For example, "00:1A:7D:DA:71:13" keeps indexes 0,
        // 1, 3, 4 and so on, giving "001A7DDA7113".
        const char separator = text[2];
        if (separator != ':' && separator != '-') return std::nullopt;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i % 3 != 2) {
                digits += text[i];
            } else if (text[i] != separator) {
                return std::nullopt;
            }
        }
    } else {
        digits = text;
    }
    std::uint64_t address = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, address, 16);
    // The size check refuses short unseparated text such as "1A7DDA7113", which parses. The end
    // check refuses "0x1A7DDA7113": from_chars stops at the 'x'.
    if (digits.size() != 12 || error != std::errc() || stop != end) return std::nullopt;
    return address;
}

// Accepts a decimal whole number from 2 to 61 with nothing after it; "8s", "1" and "62" are
// refused.
std::optional<std::uint8_t> ParseSeconds(std::string_view text) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < kMinScanSeconds ||
        seconds > kMaxScanSeconds) {
        return std::nullopt;
    }
    // The range check keeps this one-byte cast exact.
    return static_cast<std::uint8_t>(seconds);
}

// An empty problem prints only the synopsis and the hint, as for a call with no command.
int Usage(std::string_view problem) {
    if (!problem.empty()) std::cerr << "vondrel-headless: " << problem << "\n";
    std::cerr << kSynopsis << "Try \"vondrel-headless --help\".\n";
    return kExitUsage;
}

// An empty or unknown command gets the full help; both paths return success.
int Help(std::string_view command) {
    for (const CommandHelp& help : kCommandHelp) {
        if (help.command == command) {
            std::cout << help.text;
            return kExitOk;
        }
    }
    std::cout << kSynopsis << "\n" << kHelp;
    return kExitOk;
}

bool Contains(const std::vector<std::string_view>& list, std::string_view item) {
    for (std::string_view entry : list) {
        if (entry == item) return true;
    }
    return false;
}

int Dispatch(std::string_view command, std::vector<std::string_view> arguments) {
    // Global help and version are answered before any argument check, so arguments after them are
    // ignored.
    if (command == "--help" || command == "-h" || command == "help") return Help("");
    if (command == "--version") {
        std::cout << "vondrel-headless " << kProgramVersion << "\n";
        return kExitOk;
    }
    // --help or -h anywhere among the arguments wins over the command's argument rules; an unknown
    // command then gets the full help.
    if (Contains(arguments, "--help") || Contains(arguments, "-h")) return Help(command);
    // Every --trace is removed before counting, so every command accepts it without counting it as
    // an argument.
    const bool trace = std::erase(arguments, "--trace") > 0;
    const std::size_t count = arguments.size();

    // A scan with more than one argument falls through to the "wrong arguments" message near the
    // end.
    if (command == "scan" && count <= 1) {
        // With no argument, the default of 8 seconds is used.
        const std::optional<std::uint8_t> seconds = count == 1 ? ParseSeconds(arguments[0]) : kDefaultScanSeconds;
        if (!seconds) return Usage("SECONDS must be a whole number from 2 to 61.");
        SignalLoop loop;
        return Scan(loop, *seconds, trace);
    }
    if (command == "register" && count == 1) {
        const std::optional<std::uint64_t> address = ParseAddress(arguments[0]);
        if (!address) {
            return Usage(
                "ADDRESS must be 12 hexadecimal digits, such as 001A7DDA7113, 00:1A:7D:DA:71:13 or 00-1A-7D-DA-71-13.");
        }
        SignalLoop loop;
        return Register(loop, *address, trace);
    }
    if (command == "forget" && count == 0) return Forget(trace);
    // run has no count check: each argument must be one of its two options, and repeats are
    // accepted.
    if (command == "run") {
        RunOptions options;
        for (std::string_view option : arguments) {
            if (option == "--reconnect") {
                options.reconnect = true;
            } else if (option == "--stats") {
                options.stats = true;
            } else {
                return Usage("run takes --reconnect, --stats and --trace.");
            }
        }
        SignalLoop loop;
        return Run(loop, options, trace);
    }
    if (command == "status" && count == 0) return Status();
    if (command == "language" && count <= 1) {
        return Language(count == 1 ? std::optional<std::string_view>(arguments[0]) : std::nullopt);
    }
    // No command at all prints the synopsis without a problem line.
    if (command.empty()) return Usage("");
    // Known commands get here only with a wrong argument count; run is not listed because its own
    // loop reports bad options.
    if (Contains({"scan", "register", "forget", "status", "language"}, command)) {
        return Usage("wrong arguments for " + std::string(command) + ".");
    }
    // The unknown name is passed through Printable before it is echoed.
    return Usage("unknown command \"" + Printable(command) + "\".");
}

}  // namespace

// argv[1] is the command, empty when absent; the rest are arguments, viewed as string_views over
// argv.
int Main(int argc, char** argv) {
    const std::span<char*> all(argv, static_cast<std::size_t>(argc));
    const std::string_view command = all.size() > 1 ? all[1] : "";
    std::vector<std::string_view> arguments;
    for (std::size_t i = 2; i < all.size(); ++i)
        arguments.emplace_back(all[i]);
    // Only std::system_error is caught and turned into a message and the failure code; any other
    // exception passes out of Main.
    try {
        return Dispatch(command, std::move(arguments));
    } catch (const std::system_error& e) {
        std::cerr << "vondrel-headless: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace vondrel::headless
