/*
 * Turns one typed command line into a change on the simulated controller. It splits the line on
 * spaces and tabs, dispatches on the first word, and checks every argument before acting. The
 * change then goes to the Simulator, either as a function over the Controller through Change or
 * through Plug and Gone. It answers an empty string on success and an error message otherwise, and
 * on error nothing is changed.
 */
#include "tools/wii-sim/commands.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace wiisim {

namespace {

// Runs of spaces and tabs separate words, and leading or trailing ones are dropped: "  press  a "
// gives press and a.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        // The last word has no separator after it; find_first_of then gives npos, which min caps
        // to the text's length.
        const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// The whole word must parse. from_chars on an unsigned takes no sign and no 0x prefix, so "0x1F"
// in base 16 fails. A value above max, or one too large for unsigned, gives nullopt.
std::optional<unsigned> Number(std::string_view word, int base, unsigned max) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (error != std::errc() || end != word.data() + word.size() || value > max) return std::nullopt;
    return value;
}

// Bit of each button in bytes 1 (high) and 2 (low) of a report.
std::optional<std::uint16_t> Button(std::string_view name) {
    static constexpr std::pair<std::string_view, std::uint16_t> kButtons[] = {
        {"left", 0x0100}, {"right", 0x0200}, {"down", 0x0400}, {"up", 0x0800},    {"plus", 0x1000}, {"two", 0x0001},
        {"one", 0x0002},  {"b", 0x0004},     {"a", 0x0008},    {"minus", 0x0010}, {"home", 0x0080},
    };
    for (const auto& [button, bits] : kButtons) {
        if (button == name) return bits;
    }
    return std::nullopt;
}

std::optional<Extension> ExtensionNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Extension> kExtensions[] = {
        {"nunchuk", Extension::kNunchuk},
        {"classic", Extension::kClassic},
        {"guitar", Extension::kGuitar},
        {"drums", Extension::kDrums},
        {"balance-board", Extension::kBalanceBoard},
        {"unknown", Extension::kUnknown},
    };
    for (const auto& [extension, value] : kExtensions) {
        if (extension == name) return value;
    }
    return std::nullopt;
}

}  // namespace

std::string Apply(Simulator& simulator, std::string_view command) {
    const std::vector<std::string_view> words = Words(command);
    if (words.empty()) return {};
    const std::string_view verb = words[0];
    const std::vector<std::string_view> args(words.begin() + 1, words.end());
    // "press a b" ORs 0x0008 and 0x0004 into 0x000C. One unknown name rejects the whole command,
    // and no names at all pass 0.
    if (verb == "press" || verb == "release") {
        std::uint16_t bits = 0;
        for (const std::string_view name : args) {
            const auto button = Button(name);
            if (!button) return "unknown button: " + std::string(name);
            bits |= *button;
        }
        const bool press = verb == "press";
        simulator.Change([bits, press](Controller& c) { press ? c.Press(bits) : c.Release(bits); });
        return {};
    }
    if (verb == "accel") {
        std::optional<unsigned> v[3];
        for (std::size_t i = 0; i < 3; ++i)
            v[i] = i < args.size() ? Number(args[i], 10, 1023) : std::nullopt;
        if (args.size() != 3 || !v[0] || !v[1] || !v[2]) return "accel takes X Y Z, 0 to 1023";
        simulator.Change([x = *v[0], y = *v[1], z = *v[2]](Controller& c) {
            c.SetAccel(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(z));
        });
        return {};
    }
    if (verb == "ir") {
        std::vector<IrPoint> points;
        // Up to eight words make up to four points, and no arguments pass an empty list to SetIr.
        if (args.size() % 2 != 0 || args.size() > 8) return "ir takes up to four X Y pairs";
        for (std::size_t i = 0; i < args.size(); i += 2) {
            const auto x = Number(args[i], 10, 1023);
            const auto y = Number(args[i + 1], 10, 767);
            if (!x || !y) return "ir points are X 0 to 1023, Y 0 to 767";
            points.push_back({static_cast<std::uint16_t>(*x), static_cast<std::uint16_t>(*y)});
        }
        simulator.Change([points](Controller& c) { c.SetIr(points); });
        return {};
    }
    if (verb == "battery") {
        // Exactly one argument, from 0 to 255.
        const auto level = args.size() == 1 ? Number(args[0], 10, 255) : std::nullopt;
        if (!level) return "battery takes a level, 0 to 255";
        simulator.Change([level](Controller& c) { c.SetBattery(static_cast<std::uint8_t>(*level)); });
        return {};
    }
    if (verb == "plug") {
        const auto extension = args.size() == 1 ? ExtensionNamed(args[0]) : std::nullopt;
        if (!extension) return "plug takes nunchuk, classic, guitar, drums, balance-board or unknown";
        simulator.Plug(*extension);
        return {};
    }
    if (verb == "unplug") {
        simulator.Plug(Extension::kNone);
        return {};
    }
    if (verb == "ext") {
        std::vector<std::uint8_t> bytes;
        for (const std::string_view word : args) {
            const auto byte = Number(word, 16, 0xFF);
            // Bytes are plain hexadecimal words, as in "ext ff 0a". A ninth byte rejects the
            // command, and no bytes pass an empty list.
            if (!byte || bytes.size() == 8) return "ext takes up to eight hexadecimal bytes";
            bytes.push_back(static_cast<std::uint8_t>(*byte));
        }
        simulator.Change([bytes](Controller& c) { c.SetExtensionBytes(bytes); });
        return {};
    }
    if (verb == "hold-reads") {
        // hold-reads, unplug and gone ignore any words after the verb.
        simulator.Change([](Controller& c) { c.HoldReads(true); });
        return {};
    }
    if (verb == "gone") {
        simulator.Gone();
        return {};
    }
    // The error names the unrecognised first word.
    return "unknown command: " + std::string(verb);
}

}  // namespace wiisim
