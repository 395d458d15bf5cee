// wii-sim: a simulated Wii Remote on a Unix sequenced-packet socket, for VONDREL_WII_HIDRAW.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim-devices/command_loop.h"
#include "tools/sim-devices/options.h"
#include "tools/wii-sim/commands.h"
#include "tools/wii-sim/simulator.h"

namespace {

// Filled by Parse: rate_hz keeps 100 unless --rate is given, and each --at appends one scheduled
// command.
struct Settings {
    std::string socket;
    double rate_hz = 100;
    std::vector<simdevices::ScheduledCommand> scheduled;
};

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: wii-sim --socket PATH [--rate HZ] [--at 'SECONDS COMMAND']...\n"
                 "  --socket  where the controller listens; a file name of twelve hexadecimal digits\n"
                 "            (001F32A0B1C2) makes it the controller of that address, any other name\n"
                 "            answers for every address\n"
                 "  --rate    data reports a second in the modes that carry more than buttons (default 100)\n"
                 "  --at      carry out COMMAND SECONDS after start, such as --at '2 plug nunchuk' (repeatable)\n"
                 "Prints the VONDREL_WII_HIDRAW line to set, then each output report it receives as\n"
                 "'out' and its 22 bytes in hexadecimal; runs until SIGINT or SIGTERM. While it runs in\n"
                 "the foreground it reads commands from standard input, one a line:\n%s",
                 wiisim::kCommandHelp);
}

// Every option but --help takes the next argument as its value. It returns false for an option
// without a value, an unknown option, a value the sim-devices parsers refuse, or no --socket at
// all. A later --socket replaces an earlier one.
bool Parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Exits with status 0 at once, whatever options came before it.
        if (option == "--help" || option == "-h") {
            Usage(stdout);
            std::exit(0);
        }
        if (i + 1 == argc) return false;
        const std::string_view value = argv[++i];
        if (option == "--socket") {
            settings.socket = value;
        } else if (option == "--rate") {
            if (!simdevices::ParseRate(value, settings.rate_hz)) return false;
        } else if (option == "--at") {
            if (!simdevices::ParseScheduled(value, settings.scheduled)) return false;
        } else {
            return false;
        }
    }
    return !settings.socket.empty();
}

void PrintOutput(const std::uint8_t* report, std::size_t length) {
    // Holds "out", 22 groups of three characters and the terminating zero, which is 70 of 74
    // bytes; bytes past the 22nd are not printed.
    char line[3 * 22 + 8] = "out";
    std::size_t at = 3;
    for (std::size_t i = 0; i < length && i < 22; ++i)
        at += std::snprintf(line + at, sizeof line - at, " %02X", report[i]);
    std::puts(line);
    // Flushed after each line, so a reader on a pipe sees each report as it arrives.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    // Exits with status 2 for bad arguments, 1 when the simulator cannot be set up or the command
    // loop throws, and 0 once RunCommands returns.
    if (!Parse(argc, argv, settings)) {
        Usage(stderr);
        return 2;
    }
    // Blocked before any thread starts, so only the command loop receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        wiisim::Simulator simulator(settings.socket, settings.rate_hz, PrintOutput);
        // Printed only after the socket is listening, so a reader of this line can connect at
        // once.
        std::printf("VONDREL_WII_HIDRAW=%s\n", simulator.Path().c_str());
        std::fflush(stdout);
        // The simulator's destructor runs when this block ends, closing the sockets and removing
        // the socket file before main returns.
        simdevices::RunCommands(std::move(settings.scheduled),
                                [&](std::string_view command) { return wiisim::Apply(simulator, command); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wii-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
