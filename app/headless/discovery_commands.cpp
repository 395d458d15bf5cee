/*
 * Runs the two commands built on a discovery: listing the devices seen, and registering one by its
 * address. Both start a DeviceScan through Begin, which turns a refused start into a line on
 * stderr, then let the SignalLoop deliver messages until a deadline passes, the scan reports its
 * end, or (for registration) the wanted device appears. A stop signal makes Wait false, and the
 * command then fails. Scan prints each address once, in a table. Register ends the scan before it
 * hands the device's address and name to a controller built on a ConsoleView.
 */
#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>

#include "app/device_scan.h"
#include "app/headless/console_view.h"
#include "app/headless/headless_commands.h"
#include "app/headless/radio_diagnosis.h"
#include "app/headless/terminal_text.h"
#include "app/vondrel_dlg.h"
#include "framework/bluetooth/address_format.h"

namespace vondrel::headless {

namespace {

// Longest discovery of the register command.
constexpr std::uint8_t kRegisterSeconds = 15;
// Beyond its own length, how long a discovery may take to report its end.
constexpr std::chrono::seconds kCompletionGrace{5};

// Turns each start outcome into true, or into false with a line on stderr; the return after the
// switch covers a value outside the three cases.
bool Begin(DeviceScan& scan, std::uint8_t seconds) {
    switch (scan.Begin(seconds)) {
    case DeviceScan::Start::Started:
        return true;
    case DeviceScan::Start::NoLeRadio:
        std::cerr << ExplainMissingRadio() << "\n";
        return false;
    case DeviceScan::Start::DiscoveryRefused:
        std::cerr << "The radio refused to start a discovery.\n";
        return false;
    }
    return false;
}

// Prints the devices not printed yet, as they stand at their first sighting.
void PrintNew(const DeviceScan& scan, std::set<std::uint64_t>& printed) {
    for (const SeenDevice& device : scan.Devices()) {
        // The set's insert fails for an address printed before, so a later change of signal or
        // name is never printed.
        if (!printed.insert(device.address).second) continue;
        // Address left-aligned in 12 columns, signal right-aligned in 4; the advertised name goes
        // through Printable, so its control bytes and invisible characters show as '?'.
        std::printf("%-12s  %4d dBm  %s\n", zorBluetooth::FormatAddress(device.address).c_str(), device.rssi,
                    Printable(device.name).c_str());
    }
    // Flushed so that each sighting appears at once, even when stdout is a pipe.
    std::fflush(stdout);
}

}  // namespace

int Scan(SignalLoop& loop, std::uint8_t seconds, bool) {
    DeviceScan scan;
    if (!Begin(scan, seconds)) return kExitFailure;
    std::printf("ADDRESS       SIGNAL    NAME\n");
    std::fflush(stdout);
    std::set<std::uint64_t> printed;
    // For example, 10 seconds gives a deadline 15 s from now, so the loop usually ends on
    // completion and not on the deadline.
    const auto deadline = SignalLoop::Clock::now() + std::chrono::seconds(seconds) + kCompletionGrace;
    while (!scan.completed() && SignalLoop::Clock::now() < deadline) {
        if (!loop.Wait(deadline)) return kExitFailure;
        PrintNew(scan, printed);
    }
    // The scan is ended before a last pass, so devices recorded after the last print still get
    // their line.
    scan.End();
    PrintNew(scan, printed);
    return kExitOk;
}

int Register(SignalLoop& loop, std::uint64_t address, bool trace) {
    DeviceScan scan;
    if (!Begin(scan, kRegisterSeconds)) return kExitFailure;
    std::cout << "Searching for " << zorBluetooth::FormatAddress(address) << " for up to " << int{kRegisterSeconds}
              << " seconds...\n"
              << std::flush;
    // No grace here: registration gives up exactly 15 s after the start.
    const auto deadline = SignalLoop::Clock::now() + std::chrono::seconds(kRegisterSeconds);
    // Stops at the first sighting, without waiting for the discovery to finish.
    while (scan.Find(address) == nullptr && !scan.completed() && SignalLoop::Clock::now() < deadline) {
        if (!loop.Wait(deadline)) return kExitFailure;
    }
    const SeenDevice* device = scan.Find(address);
    if (device == nullptr) {
        std::cerr << "Device " << zorBluetooth::FormatAddress(address) << " was not seen within "
                  << int{kRegisterSeconds} << " seconds: is it switched on, near, and one of the maker's devices?\n";
        return kExitFailure;
    }
    // Address and name are copied out of the scan's record before the scan is ended.
    const Registration registration{device->address, device->name};
    scan.End();
    ConsoleView view;
    CVondrelDlg dlg(view, HeadlessSetup(trace));
    if (!dlg.Register(registration)) {
        std::cerr << "The registration could not be saved in " << Printable(StateFiles::DefaultFolder().string())
                  << ".\n";
        return kExitFailure;
    }
    std::cout << "Registered " << Printable(registration.deviceName) << " ("
              << zorBluetooth::FormatAddress(registration.address) << ").\n";
    return kExitOk;
}

}  // namespace vondrel::headless
