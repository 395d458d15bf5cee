// advertise: sends an iBeacon or an Eddystone-URL beacon until Ctrl-C.
//
//   advertise --ibeacon UUID MAJOR MINOR POWER | --eddystone-url URL [--radio any|dongle|system]
//
// A radio makes an advertiser connection; the advertiser sends each advertisement of its list
// until it is stopped.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "framework/bluetooth/advertiser_connection.h"
#include "framework/bluetooth/beacon_advertisements.h"
#include "framework/bluetooth/beacon_decoders.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_types.h"
#include "platform/message_pump.h"

using namespace zorBluetooth;

namespace {

// 32 hexadecimal digits, dashes anywhere between them.
std::optional<zorCommon::zorGuid> ParseUuid(const std::string& text) {
    // count counts hex digits. Digit n fills the high nibble of byte n/2 when n is even and the
    // low nibble when odd, e.g. "1f" makes byte 0 equal 0x1F.
    std::uint8_t bytes[16];
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') continue;
        // Checking count before writing stops a 33rd digit from writing past the 16 bytes. Dashes
        // are skipped wherever they stand, even first or last.
        if (count == 32 || !std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        // ORing with 0x20 lowercases a letter, so 'F' and 'f' both give 15.
        const int digit = text[i] <= '9' ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10;
        bytes[count / 2] = static_cast<std::uint8_t>(count % 2 == 0 ? digit << 4 : bytes[count / 2] | digit);
        ++count;
    }
    // Fewer than 32 digits is rejected as well.
    if (count != 32) return std::nullopt;
    // The bytes go to ReadBigEndianGuid in the order the digits were written.
    return ReadBigEndianGuid(bytes);
}

// A whole number within [low, high].
std::optional<long> ParseNumber(const char* text, long low, long high) {
    char* end = nullptr;
    // end stays at text when no digits are read, and a trailing character leaves *end non-zero.
    // Both fail, as does a value outside the range, e.g. 70000 for a major number. strtol skips
    // leading whitespace, so " 5" is accepted.
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

int Usage() {
    std::fputs("usage: advertise --ibeacon UUID MAJOR MINOR POWER | --eddystone-url URL [--radio any|dongle|system]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<zorLeAdvertisement> advertisement;
    std::string what;
    // Both radio kinds are tried unless --radio narrows them; the last --radio given wins.
    std::set<std::int32_t> kinds{ApiBled112, ApiSystemStack};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // i + 4 < argc ensures all four values follow. A later --ibeacon or --eddystone-url
        // replaces the earlier advertisement.
        if (option == "--ibeacon" && i + 4 < argc) {
            const auto uuid = ParseUuid(argv[i + 1]);
            const auto major = ParseNumber(argv[i + 2], 0, 65535);
            const auto minor = ParseNumber(argv[i + 3], 0, 65535);
            // -128 to 127 is exactly what the int8_t cast below can hold.
            const auto power = ParseNumber(argv[i + 4], -128, 127);
            if (!uuid || !major || !minor || !power) return Usage();
            advertisement = IBeaconAdvertisement(*uuid, static_cast<std::uint16_t>(*major),
                                                 static_cast<std::uint16_t>(*minor), static_cast<std::int8_t>(*power));
            what = std::string("iBeacon ") + argv[i + 1] + " " + argv[i + 2] + "/" + argv[i + 3];
            i += 4;
        } else if (option == "--eddystone-url" && i + 1 < argc) {
            advertisement = EddystoneUrlAdvertisement(argv[++i], -20);
            // An empty result means the URL could not be encoded.
            if (!advertisement) {
                std::fputs("advertise: Eddystone cannot carry that URL (scheme, characters or length)\n", stderr);
                return 2;
            }
            what = std::string("Eddystone-URL ") + argv[i];
        } else if (option == "--radio" && i + 1 < argc) {
            const std::string radio = argv[++i];
            if (radio == "dongle")
                kinds = {ApiBled112};
            else if (radio == "system")
                kinds = {ApiSystemStack};
            else if (radio != "any")
                return Usage();
        } else {
            return Usage();
        }
    }
    // Giving no advertisement option at all is a usage error.
    if (!advertisement) return Usage();

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the manager can start threads, since new threads inherit this mask; SIGINT
    // and SIGTERM are then left for the signal descriptor.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);

    CzorBluetoothManager manager;
    CzorBluetoothRadio* radio = nullptr;
    if (manager.Open(kinds, false) != 0 || manager.GetLeRadio(radio) != 0) {
        std::fputs("advertise: no Bluetooth LE radio\n", stderr);
        return 1;
    }
    std::unique_ptr<zorCommunication::CzorCustomConnection> connection;
    if (const std::int32_t result = radio->CreateConnection(ConnLeAdvertiser, connection); result != 0) {
        std::fprintf(stderr, "advertise: the radio offers no advertiser (0x%X)\n", result);
        return 1;
    }
    // A reference dynamic_cast throws std::bad_cast if the connection is not an advertiser.
    auto& advertiser = dynamic_cast<CzorBluetoothLeAdvertiserConnection&>(*connection);
    // The list is filled before Start.
    advertiser.Advertisements().push_back(*advertisement);
    if (const std::int32_t result = advertiser.Start(); result != 0) {
        std::fprintf(stderr, "advertise: advertising did not start (0x%X)\n", result);
        return 1;
    }
    std::string radioName;
    radio->GetApiName(radioName);
    std::printf("advertising %s on %s\n", what.c_str(), radioName.c_str());
    std::fflush(stdout);

    // Until Ctrl-C, or until the radio goes and takes the advertiser with it.
    pollfd waits[] = {{signals, POLLIN, 0}, {platform::MessageWakeFd(), POLLIN, 0}};
    // The signal entry's revents stays 0 until poll reports a signal. Each wake pumps this
    // thread's messages, and the loop also ends when the advertiser stops running.
    while (waits[0].revents == 0 && advertiser.IsRunning()) {
        poll(waits, 2, -1);
        platform::PumpMessages();
    }
    // Stop only an advertiser still running; it may already have stopped on its own.
    if (advertiser.IsRunning()) advertiser.Stop();
    // The connection is destroyed before the manager closes, and the signal descriptor is closed
    // last.
    connection.reset();
    manager.Close();
    close(signals);
    return 0;
}
