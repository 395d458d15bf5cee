/*
 * Turns one console command into a GATT client action on the simulator. The command name is
 * matched against a table of allowed word counts, and the device name is looked up among the
 * controlled devices. The remaining words are then parsed into a UUID, bytes and an offset for the
 * matching Simulator call. The returned text is the line to print, and std::nullopt means the
 * words belong to some other command set.
 */
#include "tools/bluez-sim/gatt_controls.h"

#include <charconv>
#include <cstdint>

namespace bluezsim {
namespace {

// Reads exactly two hex digits per byte and appends each byte to `bytes`, so "0a1F" gives {0x0a,
// 0x1f} while "abc" fails on its odd length. An empty string succeeds and appends nothing. When a
// later pair fails, the bytes parsed before it stay appended.
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        // The end check rejects a pair in which only the first character is a hex digit, such as
        // "1g".
        if (error != std::errc() || end != text.data() + i + 2) return false;
        bytes.push_back(byte);
    }
    return true;
}

// Reads decimal only, and the whole text must be consumed. An empty string fails, and so does
// anything above 65535, which from_chars reports as out of range.
bool ParseOffset(const std::string& text, uint16_t& offset) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<std::string> ApplyGattCommand(Simulator& simulator, const std::vector<ControlledDevice>& devices,
                                            const std::vector<std::string>& words) {
    // `words` must not be empty, because its first word is read before any check.
    const std::string& command = words.front();
    struct Shape {
        const char* name;
        size_t least;
        size_t most;
    };
    // The counts include the command word itself. So "gatt-read DEVICE UUID" is 3 words, and the
    // optional offset makes it 4.
    static constexpr Shape kShapes[] = {
        {"gatt-read", 3, 4},       {"gatt-read-desc", 4, 4}, {"gatt-write", 4, 5},       {"gatt-write-command", 4, 4},
        {"gatt-write-long", 4, 4}, {"gatt-subscribe", 3, 3}, {"gatt-unsubscribe", 3, 3}, {"gatt-disconnect", 2, 2},
    };
    const Shape* shape = nullptr;
    for (const Shape& known : kShapes) {
        if (command == known.name) shape = &known;
    }
    if (shape == nullptr) return std::nullopt;
    if (words.size() < shape->least || words.size() > shape->most) return "error: wrong arguments to " + command;
    const ControlledDevice* device = nullptr;
    for (const ControlledDevice& known : devices) {
        if (known.name == words[1]) device = &known;
    }
    // When two devices share a name, the last one in `devices` is used, because the loop keeps
    // overwriting `device`.
    if (device == nullptr) return "error: no device \"" + words[1] + "\"";
    if (command == "gatt-disconnect") {
        simulator.GattDisconnect(device->address);
        return device->name + ": disconnected";
    }
    const std::string& uuid = words[2];
    uint16_t offset = 0;
    std::vector<uint8_t> value;
    bool sent = false;
    if (command == "gatt-read") {
        if (words.size() == 4 && !ParseOffset(words[3], offset)) return "error: bad offset \"" + words[3] + "\"";
        sent = simulator.GattRead(device->address, uuid, offset);
    } else if (command == "gatt-read-desc") {
        sent = simulator.GattReadDescriptor(device->address, uuid, words[3]);
    } else if (command == "gatt-subscribe" || command == "gatt-unsubscribe") {
        sent = simulator.GattSubscribe(device->address, uuid, command == "gatt-subscribe");
    } else {
        // Every write command carries HEX as its fourth word. Only gatt-write allows a fifth word,
        // so gatt-write-command and gatt-write-long always use offset 0.
        if (!ParseHex(words[3], value)) return "error: bad bytes \"" + words[3] + "\"";
        if (words.size() == 5 && !ParseOffset(words[4], offset)) return "error: bad offset \"" + words[4] + "\"";
        if (command == "gatt-write-long") {
            sent = simulator.GattWriteLong(device->address, uuid, std::move(value));
        } else {
            sent = simulator.GattWrite(device->address, uuid, std::move(value), offset, command == "gatt-write");
        }
    }
    // Any false return from the Simulator calls above is reported this way, whatever made the call
    // fail.
    return sent ? device->name + ": " + command + " sent" : "error: no registered application with " + uuid;
}

}  // namespace bluezsim
