#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/headless/console_view.h"
#include "app/headless/headless_commands.h"
#include "app/state_files.h"
#include "app/vondrel_dlg.h"

namespace vondrel::headless {
namespace {

constexpr std::uint8_t kDefaultScanSeconds = 8;
constexpr int kMinScanSeconds = 2;
constexpr int kMaxScanSeconds = 61;

void Usage() {
    std::cerr << "usage: vondrel-headless scan [SECONDS]     list the maker's devices around, strongest first\n"
                 "       vondrel-headless register ADDRESS  register a device (12 hex digits, colons allowed)\n"
                 "       vondrel-headless forget            forget the registered device\n"
                 "       vondrel-headless run [--reconnect] connect to it and relay its data until stopped\n";
}

// Twelve hexadecimal digits, optionally in pairs separated by colons.
std::optional<std::uint64_t> ParseAddress(std::string_view text) {
    std::string digits;
    if (text.size() == 17) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i % 3 != 2) {
                digits += text[i];
            } else if (text[i] != ':') {
                return std::nullopt;
            }
        }
    } else {
        digits = text;
    }
    std::uint64_t address = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, address, 16);
    if (digits.size() != 12 || error != std::errc() || stop != end) return std::nullopt;
    return address;
}

std::optional<std::uint8_t> ParseSeconds(std::string_view text) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < kMinScanSeconds ||
        seconds > kMaxScanSeconds) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(seconds);
}

}  // namespace

int Forget() {
    if (!StateFiles().ReadRegistration()) {
        std::cerr << "No device is registered.\n";
        return kExitFailure;
    }
    ConsoleView view;
    CVondrelDlg dlg(view);
    if (!dlg.ForgetRegistration()) {
        std::cerr << "The registration could not be removed from " << StateFiles::DefaultFolder() << ".\n";
        return kExitFailure;
    }
    return kExitOk;
}

int Main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    const std::string_view argument = argc > 2 ? argv[2] : "";
    const bool oneArgument = argc == 3;
    try {
        if (command == "scan" && argc <= 3) {
            std::optional<std::uint8_t> seconds = oneArgument ? ParseSeconds(argument) : kDefaultScanSeconds;
            if (!seconds) {
                std::cerr << "SECONDS must be a whole number from " << kMinScanSeconds << " to " << kMaxScanSeconds
                          << ".\n";
                return kExitUsage;
            }
            SignalLoop loop;
            return Scan(loop, *seconds);
        }
        if (command == "register" && oneArgument) {
            const std::optional<std::uint64_t> address = ParseAddress(argument);
            if (!address) {
                std::cerr << "ADDRESS must be 12 hexadecimal digits, such as 001A7DDA7113 or 00:1A:7D:DA:71:13.\n";
                return kExitUsage;
            }
            SignalLoop loop;
            return Register(loop, *address);
        }
        if (command == "forget" && argc == 2) return Forget();
        if (command == "run" && (argc == 2 || (oneArgument && argument == "--reconnect"))) {
            SignalLoop loop;
            return Run(loop, oneArgument);
        }
    } catch (const std::system_error& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    Usage();
    return kExitUsage;
}

}  // namespace vondrel::headless

int main(int argc, char** argv) {
    return vondrel::headless::Main(argc, argv);
}
