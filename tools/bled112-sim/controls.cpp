/*
 * Carries out text commands that change a running simulated dongle and its devices. Apply splits a
 * line into words and handles the dongle-wide commands (plug, unplug, replug, stall) first. It
 * then picks the devices named by the next word, or all of them, and runs drop, battery, charging
 * or advertise on them. Each device's config and stream are kept with its advertising flag, so a
 * device that stops advertising can be added back to the dongle unchanged. Every reply is a
 * summary line or one starting with "error: ".
 */
#include "tools/bled112-sim/controls.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <sstream>

#include "tools/sim-devices/options.h"

namespace bled112sim {
namespace {

// The longest stall accepted, in seconds.
constexpr double kLongestStallSeconds = 3600;

// Splits on any whitespace, so repeated spaces give no empty words.
std::vector<std::string> Words(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

}  // namespace

// Every device starts out as advertising, matching the rule that it was already added to the
// dongle.
Controls::Controls(Dongle& dongle, std::vector<ControlledDevice> devices) : dongle_(dongle) {
    for (ControlledDevice& device : devices)
        devices_.push_back({std::move(device)});
}

std::string Controls::Apply(std::string_view line) {
    std::vector<std::string> words = Words(line);
    if (words.empty()) return {};
    const std::string command = words.front();
    words.erase(words.begin());

    if (command == "help") return kHelp;
    if (command == "unplug" || command == "plug" || command == "replug") {
        if (!words.empty()) return "error: " + command + " takes no argument";
        // replug passes both checks, unplugging and then plugging back in; plug while plugged and
        // unplug while unplugged do nothing.
        if (command != "plug" && plugged_) {
            dongle_.Unplug();
            plugged_ = false;
        }
        if (command != "unplug" && !plugged_) {
            dongle_.Replug();
            plugged_ = true;
        }
        return plugged_ ? "dongle plugged in at " + dongle_.port_path() : "dongle unplugged";
    }
    if (command == "stall") {
        double seconds = 0;
        // !(seconds > 0) also rejects NaN, which a seconds <= 0 test would let through.
        if (words.size() != 1 || !simdevices::ParseNumber(words.front(), seconds) || !(seconds > 0) ||
            seconds > kLongestStallSeconds)
            return "error: stall takes SECONDS, a number above 0 and up to 3600";
        // Rounded to whole milliseconds: 1.5 s becomes 1500 ms.
        dongle_.Stall(std::chrono::milliseconds(std::llround(seconds * 1000)));
        return "dongle stalled for " + words.front() + " s";
    }

    // The devices named, or all of them.
    std::vector<Device*> chosen;
    // The first word counts as a device only when a device has that name; "battery 50" matches
    // none, so the 50 stays as the value and every device is chosen.
    if (!words.empty()) {
        for (Device& device : devices_) {
            if (device.setup.name == words.front()) chosen.push_back(&device);
        }
        if (!chosen.empty()) words.erase(words.begin());
    }
    if (chosen.empty()) {
        for (Device& device : devices_)
            chosen.push_back(&device);
    }

    if (command == "drop") {
        if (!words.empty()) return "error: drop takes only a device";
        std::string done;
        for (Device* device : chosen) {
            const bool had = dongle_.DisconnectDevice(device->setup.config.address);
            done += device->setup.name + (had ? ": link dropped\n" : ": had no link\n");
        }
        // Drops the newline after the last device's line.
        done.pop_back();
        return done;
    }
    if (words.size() != 1) return "error: " + command + " needs one value; type help";
    const std::string& value = words.front();
    if (command == "battery") {
        unsigned level = 0;
        // from_chars must use the whole word, so "50x" and "-1" are rejected as well as values
        // above 255.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), level);
        if (error != std::errc() || end != value.data() + value.size() || level > 255)
            return "error: LEVEL is a number from 0 to 255";
        for (Device* device : chosen) {
            device->setup.config.battery_level = static_cast<uint8_t>(level);
            // The level is always stored in the config, so a device that starts advertising again
            // is added with it; only advertising devices are updated on the dongle at once.
            if (device->advertising)
                dongle_.SetBatteryLevel(device->setup.config.address, device->setup.config.battery_level);
        }
        return "battery " + value;
    }
    if (value != "on" && value != "off") return "error: " + command + " takes on or off";
    const bool on = value == "on";
    if (command == "charging") {
        for (Device* device : chosen) {
            device->setup.config.charging = on;
            if (device->advertising) dongle_.SetCharging(device->setup.config.address, on);
        }
        return "charging " + value;
    }
    if (command == "advertise") {
        for (Device* device : chosen) {
            // Devices already in the requested state are skipped, so "advertise on" never adds a
            // device twice.
            if (device->advertising == on) continue;
            device->advertising = on;
            const uint64_t address = device->setup.config.address;
            if (on) {
                // The device is added before its stream is configured, since the stream is set by
                // the device's address.
                dongle_.AddDevice(device->setup.config);
                dongle_.ConfigureStream(address, device->setup.stream);
            } else {
                dongle_.RemoveDevice(address);
            }
        }
        return "advertising " + value;
    }
    return "error: unknown command \"" + command + "\"; type help";
}

}  // namespace bled112sim
