// bluez-sim: a simulated system Bluetooth stack (the org.bluez service) with the maker's devices
// around its adapter, on a D-Bus bus of its own or one given.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/bluez-sim/classic_controls.h"
#include "tools/bluez-sim/classic_device.h"
#include "tools/bluez-sim/controls.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/beacons.h"
#include "tools/sim-devices/command_loop.h"
#include "tools/sim-devices/models.h"
#include "tools/sim-devices/options.h"

namespace {

// Bus addresses of the two simulated models, printed as twelve hex digits when each one is added.
constexpr uint64_t kR37Address = 0x00A050000037;
constexpr uint64_t kR31Address = 0x00A050000031;

// These defaults apply when an option is absent: both models, 100 data notifications a second, 1
// status notification a second, 62-byte payloads and AcquireNotify supported. An empty bus or
// socket_dir means a private bus or a fresh folder is made.
struct Settings {
    bool r37 = true;
    bool r31 = true;
    double rate_hz = 100;
    double status_rate_hz = 1;
    size_t size = 62;
    bool acquire = true;
    bluezsim::Pairing pairing = bluezsim::Pairing::kJustWorks;
    std::string bus;
    std::string socket_dir;
    std::vector<simdevices::ScheduledCommand> scheduled;
    std::vector<simdevices::Beacon> beacons;
};

// Maps a --pairing name to its Pairing value by exact, case-sensitive match; on an unknown name,
// pairing is left unchanged and false is returned.
bool ParsePairing(std::string_view text, bluezsim::Pairing& pairing) {
    using bluezsim::Pairing;
    static constexpr std::pair<std::string_view, Pairing> kNames[] = {
        {"just-works", Pairing::kJustWorks}, {"confirm", Pairing::kConfirmation},
        {"pin", Pairing::kPinCode},          {"passkey", Pairing::kPasskey},
        {"display", Pairing::kDisplay},      {"authorize", Pairing::kAuthorization},
    };
    for (const auto& [name, value] : kNames) {
        if (name == text) {
            pairing = value;
            return true;
        }
    }
    return false;
}

// Written to stdout for --help and to stderr when parsing fails.
void Usage(FILE* to) {
    std::fputs(
        "usage: bluez-sim [--bus ADDRESS] [--models r37,r31] [--rate HZ] [--status-rate HZ] [--size BYTES]\n"
        "                 [--no-acquire] [--pairing KIND] [--socket-dir DIR] [--beacons all|FORMAT,...]\n"
        "                 [--at 'SECONDS COMMAND']...\n"
        "  --bus     serve org.bluez on this bus (default: start a private dbus-daemon)\n"
        "  --models  the devices to simulate: r37, r31 or both (default both)\n"
        "  --rate    data notifications a second once enabled (default 100; 0: none)\n"
        "  --status-rate  battery and charging notifications a second each (default 1; 0: on change)\n"
        "  --size    bytes in each data notification, 1 to 244 (default 62)\n"
        "  --no-acquire  AcquireNotify is not supported: notifications come as property changes\n"
        "  --pairing what the devices ask when paired: just-works (default), confirm (passkey 123456),\n"
        "            pin (0000), passkey (123456), display (123456) or authorize\n"
        "  --socket-dir  where the classic device at 00A0500000C1 serves SDP and RFCOMM echo on channels 3 and 5\n"
        "            (default: a new folder under /tmp)\n"
        "  --beacons beacons around the adapter, one of each format named, or all: ibeacon, altbeacon,\n"
        "            eddystone-uid, eddystone-url, eddystone-tlm, microsoft, remote-id, apple-16\n"
        "  --at      carry out COMMAND SECONDS after start, such as --at '10 close-notify' (repeatable)\n"
        "Prints the DBUS_SYSTEM_BUS_ADDRESS line to set; runs until SIGINT or SIGTERM. While it runs in the\n"
        "foreground it reads commands from standard input, one a line:\n"
        "  empty [DEVICE]          the device sends one data notification without a byte\n"
        "  close-notify [DEVICE]   the service closes the acquired descriptor of the data notifications\n"
        "                          while the link stays up\n"
        "  hang-up                 the classic device ends its RFCOMM links in order\n"
        "  hold                    the classic device stops reading its RFCOMM links\n"
        "  cut                     the classic device cuts its RFCOMM links (a reset where data was unread)\n"
        "  profile-connect [UUID]  the classic device opens a link to the registered profile (default: the serial\n"
        "                          port), sends hello and prints what comes back\n"
        "  profile-close           the classic device closes those links\n"
        "DEVICE is r37 or r31; without it a command applies to every simulated device.\n"
        "The devices also act as remote clients of a registered GATT application (UUID as 2a19 or in full;\n"
        "what the application answers and notifies is printed as it comes):\n"
        "  gatt-read DEVICE UUID [OFFSET]         gatt-read-desc DEVICE UUID DESCRIPTOR_UUID\n"
        "  gatt-write DEVICE UUID HEX [OFFSET]    gatt-write-command DEVICE UUID HEX\n"
        "  gatt-write-long DEVICE UUID HEX        (in pieces, each with its offset)\n"
        "  gatt-subscribe DEVICE UUID             gatt-unsubscribe DEVICE UUID\n"
        "  gatt-disconnect DEVICE\n"
        "Prints the VONDREL_BT_SOCKET_DIR line to set as well.\n",
        to);
}

// Walks argv from index 1. --help and -h exit at once, --no-acquire takes no value, and every
// other option consumes the next argument. Any unknown option, missing value or rejected value
// returns false, so main prints usage and exits with status 2.
bool Parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            Usage(stdout);
            std::exit(0);
        }
        if (option == "--no-acquire") {
            settings.acquire = false;
            continue;
        }
        // Every option other than the flags above needs a value; for example, argv ending in
        // "--rate" fails here rather than reading past argc.
        if (i + 1 == argc) return false;
        const std::string_view value = argv[++i];
        if (option == "--models") {
            if (!simdevices::ParseModels(value, settings.r37, settings.r31)) return false;
        } else if (option == "--rate") {
            if (!simdevices::ParseRate(value, settings.rate_hz)) return false;
        } else if (option == "--status-rate") {
            if (!simdevices::ParseRate(value, settings.status_rate_hz)) return false;
        } else if (option == "--size") {
            // Sizes outside 1 to 244 are rejected. The parsed value may already be stored in
            // settings.size when false is returned, but main exits in that case anyway.
            if (!simdevices::ParseNumber(value, settings.size) || settings.size < 1 || settings.size > 244)
                return false;
        } else if (option == "--pairing") {
            if (!ParsePairing(value, settings.pairing)) return false;
        } else if (option == "--beacons") {
            if (!simdevices::ParseBeacons(value, settings.beacons)) return false;
        } else if (option == "--at") {
            if (!simdevices::ParseScheduled(value, settings.scheduled)) return false;
        } else if (option == "--socket-dir") {
            // An empty value is refused, since an empty socket_dir or bus is what selects the
            // fresh folder or private bus.
            if (value.empty()) return false;
            settings.socket_dir = value;
        } else if (option == "--bus") {
            if (value.empty()) return false;
            settings.bus = value;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Parses the options, then sets up the bus, simulator, devices and classic device. It prints the
// environment lines callers must set, then hands control to the command loop until that returns.
int main(int argc, char** argv) {
    Settings settings;
    if (!Parse(argc, argv, settings)) {
        Usage(stderr);
        return 2;
    }

    // Blocked before any thread starts, so only the command loop receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // pthread_sigmask changes only this thread's mask, and threads created later inherit it.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        // The private bus is declared first in the try block, so it is destroyed last, after the
        // simulator and classic device declared below it.
        std::unique_ptr<bluezsim::PrivateBus> bus;
        if (settings.bus.empty()) {
            bus = std::make_unique<bluezsim::PrivateBus>();
            // With no --bus, the private daemon's address becomes the bus that everything below
            // connects to and the one printed.
            settings.bus = bus->address();
        }
        bluezsim::Options options;
        options.echo_gatt = true;
        options.echo_advertising = true;
        bluezsim::Simulator simulator(settings.bus, options);
        if (!settings.acquire) {
            // With --no-acquire, AcquireNotify is set to fail with NotSupported for the path
            // argument "/" as many times as an int allows, so the failure does not wear off during
            // a run.
            simulator.FailNext("AcquireNotify", "/", bluezsim::errors::NotSupported(), std::numeric_limits<int>::max());
        }
        std::vector<bluezsim::ControlledDevice> devices;
        // Adds one model. Every stream except the data characteristic gets --status-rate, then the
        // device is registered and its data stream is set to --rate and --size. The name, address
        // and data handle are kept for the command controls.
        const auto add = [&](const char* name, simdevices::Model model, uint64_t address, uint16_t data) {
            std::fprintf(stderr, "simulating %s at %012llX\n", model.name.c_str(),
                         static_cast<unsigned long long>(address));
            for (simdevices::Stream& status : model.streams) {
                if (status.characteristic != data) status.rate_hz = settings.status_rate_hz;
            }
            bluezsim::DeviceSetup setup;
            setup.address = address;
            // model is moved only after its name has been printed and its streams adjusted, so it
            // must not be used after this line.
            setup.model = std::move(model);
            setup.pairing = settings.pairing;
            simulator.AddDevice(std::move(setup));
            simulator.SetStream(address, data, settings.rate_hz, settings.size);
            devices.push_back({name, address, data});
        };
        if (settings.r37) add("r37", simdevices::MakeR37(), kR37Address, simdevices::r37::kData);
        if (settings.r31) add("r31", simdevices::MakeR31(), kR31Address, simdevices::r31::kData);
        for (const simdevices::Beacon& beacon : settings.beacons) {
            std::fprintf(stderr, "simulating a %s beacon at %012llX\n", beacon.format.c_str(),
                         static_cast<unsigned long long>(beacon.address));
            simulator.AddDevice(bluezsim::BeaconSetup(beacon));
        }
        // Controls gets the device list only after all models are added, so commands naming r37 or
        // r31 find only the models that were enabled.
        bluezsim::Controls controls(simulator, std::move(devices));

        // Recorded before socket_dir is filled in, so at exit only a folder made here is removed.
        const bool own_socket_dir = settings.socket_dir.empty();
        if (own_socket_dir) {
            // /tmp rather than $TMPDIR, as for the bus: the sockets live here, and a Unix socket's
            // path must stay within 107 bytes however deep a caller's temporary folder is.
            char folder[] = "/tmp/bluez-sim-XXXXXX";
            // mkdtemp fills in the XXXXXX in place and creates the folder with owner-only access.
            // On failure, the catch below ends the run with status 1.
            if (mkdtemp(folder) == nullptr) throw std::runtime_error("cannot make a folder for the sockets");
            settings.socket_dir = folder;
        }
        // Held in an optional so it can be destroyed explicitly before its folder is removed,
        // rather than at the end of the scope.
        std::optional<bluezsim::ClassicDevice> classic(std::in_place, settings.socket_dir);
        bluezsim::ClassicControls classic_controls(*classic, simulator);

        // Flushed at once so a parent reading the pipe sees both lines before the command loop
        // starts; diagnostics go to stderr.
        std::printf("DBUS_SYSTEM_BUS_ADDRESS=%s\n", settings.bus.c_str());
        std::printf("VONDREL_BT_SOCKET_DIR=%s\n", settings.socket_dir.c_str());
        std::fflush(stdout);

        // Each command, whether typed or scheduled by --at, goes to the classic controls first.
        // For help, both help texts are joined, and anything else goes to the device controls.
        simdevices::RunCommands(std::move(settings.scheduled), [&](std::string_view command) {
            // An empty result means the classic controls did not handle the command.
            if (auto done = classic_controls.Apply(command)) return *done;
            if (command == "help") return controls.Apply(command) + bluezsim::ClassicControls::kHelp;
            return controls.Apply(command);
        });
        // rmdir removes only an empty folder. The classic device, which serves its sockets from
        // it, is destroyed first, and a failed rmdir is ignored.
        classic.reset();
        if (own_socket_dir) rmdir(settings.socket_dir.c_str());
    } catch (const std::exception& error) {
        // Any exception from setup, the bus or the simulator ends the run with status 1 after one
        // line on stderr.
        std::fprintf(stderr, "bluez-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
