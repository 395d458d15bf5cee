#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/device_scan.h"
#include "app/headless/console_view.h"
#include "app/headless/headless_commands.h"
#include "app/vondrel_dlg.h"
#include "framework/bluetooth/address_format.h"

namespace vondrel::headless {

namespace {

// Longest discovery of the register command.
constexpr std::uint8_t kRegisterSeconds = 15;
// Beyond its own length, how long a discovery may take to report its end.
constexpr std::chrono::seconds kCompletionGrace{5};

bool Begin(DeviceScan& scan, std::uint8_t seconds) {
    switch (scan.Begin(seconds)) {
    case DeviceScan::Start::Started:
        return true;
    case DeviceScan::Start::NoLeRadio:
        std::cerr << "No Bluetooth Low Energy radio found: plug in the BLED112 dongle, or name its port in "
                     "VONDREL_BLED112_PORTS.\n";
        return false;
    case DeviceScan::Start::DiscoveryRefused:
        std::cerr << "The radio refused to start a discovery.\n";
        return false;
    }
    return false;
}

// A name is whatever the device advertises: control characters would break the one line per
// device, or reach the terminal as escape sequences.
std::string Printable(std::string name) {
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return name;
}

}  // namespace

int Scan(SignalLoop& loop, std::uint8_t seconds) {
    DeviceScan scan;
    if (!Begin(scan, seconds)) return kExitFailure;
    const auto deadline = SignalLoop::Clock::now() + std::chrono::seconds(seconds) + kCompletionGrace;
    while (!scan.completed() && SignalLoop::Clock::now() < deadline) {
        if (!loop.Wait(deadline)) return kExitFailure;
    }
    scan.End();
    for (const SeenDevice& device : scan.Devices()) {
        std::printf("%s %d %s\n", zorBluetooth::FormatAddress(device.address).c_str(), device.rssi,
                    Printable(device.name).c_str());
    }
    std::fflush(stdout);
    return kExitOk;
}

int Register(SignalLoop& loop, std::uint64_t address) {
    DeviceScan scan;
    if (!Begin(scan, kRegisterSeconds)) return kExitFailure;
    const auto deadline = SignalLoop::Clock::now() + std::chrono::seconds(kRegisterSeconds);
    while (scan.Find(address) == nullptr && !scan.completed() && SignalLoop::Clock::now() < deadline) {
        if (!loop.Wait(deadline)) return kExitFailure;
    }
    const SeenDevice* device = scan.Find(address);
    if (device == nullptr) {
        std::cerr << "Device " << zorBluetooth::FormatAddress(address) << " was not seen within "
                  << int{kRegisterSeconds} << " seconds: is it switched on, near, and one of the maker's devices?\n";
        return kExitFailure;
    }
    const Registration registration{device->address, device->name};
    scan.End();
    ConsoleView view;
    CVondrelDlg dlg(view);
    if (!dlg.Register(registration)) {
        std::cerr << "The registration could not be saved in " << StateFiles::DefaultFolder() << ".\n";
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace vondrel::headless
