// bled112-sim: a simulated BLED112 dongle with the maker's devices around it, on a pseudo-terminal.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/bled112-sim/beacon_devices.h"
#include "tools/bled112-sim/controls.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"
#include "tools/sim-devices/beacons.h"
#include "tools/sim-devices/command_loop.h"
#include "tools/sim-devices/options.h"

namespace {

// Fixed addresses for the two models, printed as 00A050000037 and 00A050000031.
constexpr uint64_t kR37Address = 0x00A050000037;
constexpr uint64_t kR31Address = 0x00A050000031;

// Defaults match the usage text: both models, 100 Hz data, 1 Hz status and 20-byte values.
struct Settings {
    bool r37 = true;
    bool r31 = true;
    double rate_hz = 100;
    double status_rate_hz = 1;
    size_t size = 20;
    std::string link_path;
    std::vector<simdevices::ScheduledCommand> scheduled;
    std::vector<simdevices::Beacon> beacons;
};

void Usage(FILE* to) {
    std::fputs(
        "usage: bled112-sim [--models r37,r31] [--rate HZ] [--status-rate HZ] [--size BYTES] [--link PATH]\n"
        "                   [--beacons all|FORMAT,...] [--at 'SECONDS COMMAND']...\n"
        "  --models  the devices to simulate: r37, r31 or both (default both)\n"
        "  --rate    data notifications a second once enabled (default 100; 0: none)\n"
        "  --status-rate  battery and charging notifications a second each (default 1; 0: on change)\n"
        "  --size    bytes in each data notification, 1 to 20 (default 20)\n"
        "  --link    also reach the port through a symbolic link at PATH\n"
        "  --beacons beacons around the dongle, one of each format named, or all: ibeacon, altbeacon,\n"
        "            eddystone-uid, eddystone-url, eddystone-tlm, microsoft, remote-id, apple-16\n"
        "  --at      carry out COMMAND SECONDS after start, such as --at '10 unplug' (repeatable)\n"
        "Prints the port's path and the VONDREL_BLED112_PORTS line; runs until SIGINT or SIGTERM. While it\n"
        "runs in the foreground it reads commands from standard input, one a line:\n"
        "  drop [DEVICE]              the device ends its link\n"
        "  unplug | plug | replug     pull the dongle out, put it back (a new terminal, the same --link)\n"
        "  stall SECONDS              the dongle hangs: it answers nothing and sends nothing, then carries on\n"
        "  battery [DEVICE] LEVEL     the battery byte, 0 to 255 (R37: 80 or more is full)\n"
        "  charging [DEVICE] on|off   the device is on its charger, or not\n"
        "  advertise [DEVICE] on|off  off: the device goes silent and its link is lost, until on\n"
        "DEVICE is r37 or r31; without it a command applies to every simulated device.\n",
        to);
}

// Every option but --help takes a value. An unknown option, a missing value or a rejected value
// returns false, and main then prints the usage to stderr and exits with 2; --help exits with 0 at
// once, even if later arguments are bad.
bool Parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            Usage(stdout);
            std::exit(0);
        }
        // An option in last place has no value, so it fails.
        if (i + 1 == argc) return false;
        const std::string_view value = argv[++i];
        if (option == "--models") {
            if (!simdevices::ParseModels(value, settings.r37, settings.r31)) return false;
        } else if (option == "--rate") {
            if (!simdevices::ParseRate(value, settings.rate_hz)) return false;
        } else if (option == "--status-rate") {
            if (!simdevices::ParseRate(value, settings.status_rate_hz)) return false;
        } else if (option == "--size") {
            // The 20-byte limit matches the notification limit that MakeStream enforces.
            if (!simdevices::ParseNumber(value, settings.size) || settings.size < 1 || settings.size > 20) return false;
        } else if (option == "--beacons") {
            if (!simdevices::ParseBeacons(value, settings.beacons)) return false;
        } else if (option == "--at") {
            if (!simdevices::ParseScheduled(value, settings.scheduled)) return false;
        } else if (option == "--link") {
            // The path goes into a colon-separated list.
            if (value.empty() || value.find(':') != std::string_view::npos) return false;
            // A later --link replaces an earlier one.
            settings.link_path = value;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!Parse(argc, argv, settings)) {
        Usage(stderr);
        return 2;
    }

    // Blocked before the simulator's thread starts, so only the command loop receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // The mask applies to this thread and is inherited by threads created after it.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        bled112sim::Dongle dongle({.link_path = settings.link_path});
        std::vector<bled112sim::ControlledDevice> devices;
        // For each modelled device, every stream other than the data one gets the status rate, and
        // the data stream gets --rate and --size. The config is kept for Controls before it is
        // moved into the dongle.
        const auto add = [&](const char* name, bled112sim::DeviceConfig device, uint16_t data) {
            std::fprintf(stderr, "simulating %s at %012llX\n", device.name.c_str(),
                         static_cast<unsigned long long>(device.address));
            for (simdevices::Stream& status : device.streams) {
                if (status.characteristic != data) status.rate_hz = settings.status_rate_hz;
            }
            // No payload is given, so SendValue fills each value with the sequence pattern.
            const simdevices::Stream stream{.characteristic = data, .rate_hz = settings.rate_hz, .size = settings.size};
            devices.push_back({name, device, stream});
            // The address is saved before the move, so the stream can be configured after
            // AddDevice.
            const uint64_t address = device.address;
            dongle.AddDevice(std::move(device));
            dongle.ConfigureStream(address, stream);
        };
        if (settings.r37) add("r37", bled112sim::MakeR37(kR37Address), simdevices::r37::kData);
        if (settings.r31) add("r31", bled112sim::MakeR31(kR31Address), simdevices::r31::kData);
        for (const simdevices::Beacon& beacon : settings.beacons) {
            std::fprintf(stderr, "simulating a %s beacon at %012llX\n", beacon.format.c_str(),
                         static_cast<unsigned long long>(beacon.address));
            dongle.AddDevice(bled112sim::MakeBeacon(beacon));
        }
        // Only the modelled devices are handed to Controls; beacons are left out of the list.
        bled112sim::Controls controls(dongle, std::move(devices));

        const std::string path = dongle.port_path();
        // The path is printed twice: on its own, then in the VONDREL_BLED112_PORTS line.
        std::printf("%s\nVONDREL_BLED112_PORTS=%s\n", path.c_str(), path.c_str());
        // Flushed so a reader on a pipe sees the path before the command loop blocks.
        std::fflush(stdout);

        // Scheduled --at commands and lines from standard input both go through Controls::Apply.
        simdevices::RunCommands(std::move(settings.scheduled),
                                [&](std::string_view command) { return controls.Apply(command); });
    } catch (const std::exception& error) {
        // An exception while setting up or running, such as MakeStream refusing a stream, ends the
        // program with status 1.
        std::fprintf(stderr, "bled112-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
