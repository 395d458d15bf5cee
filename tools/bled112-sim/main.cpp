// bled112-sim: a simulated BLED112 dongle with the maker's devices around it, on a pseudo-terminal.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/models.h"

namespace {

constexpr uint64_t kR37Address = 0x00A050000037;
constexpr uint64_t kR31Address = 0x00A050000031;

struct Settings {
    bool r37 = true;
    bool r31 = true;
    double rate_hz = 100;
    double status_rate_hz = 1;
    size_t size = 20;
    std::string link_path;
};

void Usage(FILE* to) {
    std::fputs(
        "usage: bled112-sim [--models r37,r31] [--rate HZ] [--status-rate HZ] [--size BYTES] [--link PATH]\n"
        "  --models  the devices to simulate: r37, r31 or both (default both)\n"
        "  --rate    data notifications a second once enabled (default 100; 0: none)\n"
        "  --status-rate  battery and charging notifications a second each (default 1; 0: on change)\n"
        "  --size    bytes in each data notification, 1 to 20 (default 20)\n"
        "  --link    also reach the port through a symbolic link at PATH\n"
        "Prints the port's path and the VONDREL_BLED112_PORTS line; runs until SIGINT or SIGTERM.\n",
        to);
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool Parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            Usage(stdout);
            std::exit(0);
        }
        if (i + 1 == argc) return false;
        const std::string_view value = argv[++i];
        if (option == "--models") {
            settings.r37 = value == "r37" || value == "r37,r31" || value == "r31,r37";
            settings.r31 = value == "r31" || value == "r37,r31" || value == "r31,r37";
            if (!settings.r37 && !settings.r31) return false;
        } else if (option == "--rate") {
            if (!ParseNumber(value, settings.rate_hz) || !(settings.rate_hz >= 0 && settings.rate_hz <= 1e6))
                return false;
        } else if (option == "--status-rate") {
            if (!ParseNumber(value, settings.status_rate_hz) ||
                !(settings.status_rate_hz >= 0 && settings.status_rate_hz <= 1e6))
                return false;
        } else if (option == "--size") {
            if (!ParseNumber(value, settings.size) || settings.size < 1 || settings.size > 20) return false;
        } else if (option == "--link") {
            // The path goes into a colon-separated list.
            if (value.empty() || value.find(':') != std::string_view::npos) return false;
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

    // Blocked before the simulator's thread starts, so only sigwait below receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        bled112sim::Dongle dongle({.link_path = settings.link_path});
        const auto add = [&](bled112sim::DeviceConfig device, uint16_t data) {
            std::fprintf(stderr, "simulating %s at %012llX\n", device.name.c_str(),
                         static_cast<unsigned long long>(device.address));
            const uint64_t address = device.address;
            for (bled112sim::StreamConfig& stream : device.streams) {
                if (stream.characteristic != data) stream.rate_hz = settings.status_rate_hz;
            }
            dongle.AddDevice(std::move(device));
            dongle.ConfigureStream(address,
                                   {.characteristic = data, .rate_hz = settings.rate_hz, .size = settings.size});
        };
        if (settings.r37) add(bled112sim::MakeR37(kR37Address), bled112sim::r37::kData);
        if (settings.r31) add(bled112sim::MakeR31(kR31Address), bled112sim::r31::kData);

        const std::string path = dongle.port_path();
        std::printf("%s\nVONDREL_BLED112_PORTS=%s\n", path.c_str(), path.c_str());
        std::fflush(stdout);

        int signal_number = 0;
        sigwait(&stop, &signal_number);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bled112-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
