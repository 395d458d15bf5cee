// beacon-scan: watches Bluetooth LE advertisements and prints one line per beacon it decodes.
//
//   beacon-scan [--seconds N] [--radio any|dongle|system] [--json]
//
// The framework's shape in brief: open a manager, take a radio, ask it for a connection of the
// kind wanted (here a beacon watcher), hook the events, start it, and deliver this thread's
// messages: every event comes on the thread that started the watcher.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/bluetooth/address_format.h"
#include "framework/bluetooth/beacon_decoders.h"
#include "framework/bluetooth/beacon_watcher_connection.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_types.h"
#include "platform/message_pump.h"

using namespace zorBluetooth;
using Watcher = CzorBluetoothLeBeaconWatcherConnection;

namespace {

// Two lowercase hex digits per byte, in order; digits has room for them and the terminator.
std::string Hex(zorLeBytes bytes) {
    std::string text;
    char digits[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// Splits the 32 hex digits of the GUID's bytes into groups of 8, 4, 4, 4 and 12.
std::string Uuid(const zorCommon::zorGuid& guid) {
    const std::string hex = Hex(GuidBytes(guid));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// One decoded field: its name and its value, written as JSON writes it.
struct Field {
    const char* name;
    std::string value;
};

// Quotes value for JSON by putting a backslash before each quote and backslash, e.g. a"b is
// written "a\"b".
Field Text(const char* name, const std::string& value) {
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return {name, quoted + "\""};
}
// Numbers go in unquoted, so the JSON output carries them as numbers.
Field Number(const char* name, long long value) {
    return {name, std::to_string(value)};
}

class Printer {
public:
    // Hooks handlers bound to this object, so the printer must live while the watcher can raise
    // events. main resets the connection before the printer leaves scope.
    Printer(Watcher& watcher, bool json) : json_(json) {
        watcher.OnIBeacon.Hook(this, &Printer::IBeacon);
        watcher.OnAppleRecord.Hook(this, &Printer::AppleRecord);
        watcher.OnAltBeacon.Hook(this, &Printer::AltBeacon);
        watcher.OnEddystoneUid.Hook(this, &Printer::EddystoneUid);
        watcher.OnEddystoneUrl.Hook(this, &Printer::EddystoneUrl);
        watcher.OnEddystoneTlm.Hook(this, &Printer::EddystoneTlm);
        watcher.OnMicrosoftBeacon.Hook(this, &Printer::Microsoft);
        watcher.OnRemoteId.Hook(this, &Printer::RemoteId);
    }

    // Handlers ignore the watcher pointer and the second 64-bit argument.
    void IBeacon(Watcher*, std::uint64_t address, std::uint64_t, std::int32_t rssi, const zorIBeacon& b) {
        Print("ibeacon", address, rssi,
              {Text("uuid", Uuid(b.ProximityUuid)), Number("major", b.Major), Number("minor", b.Minor),
               Number("power", b.MeasuredPower)});
    }
    // iBeacon has its line above; the other Apple records are named by their type.
    void AppleRecord(Watcher*, std::uint64_t address, std::uint64_t, std::int32_t rssi, const zorAppleRecord& r) {
        // Types other than 2 print as apple-N with no fields, e.g. type 5 prints apple-5.
        const int type = AppleRecordType(r);
        if (type != 2) Print("apple-" + std::to_string(type), address, rssi, {});
    }
    void AltBeacon(Watcher*, std::uint64_t address, std::uint64_t, std::int32_t rssi, std::uint16_t company,
                   const zorAltBeacon& b) {
        Print("altbeacon", address, rssi,
              {Number("company", company), Text("id1", Uuid(b.Id1)), Number("id2", b.Id2), Number("id3", b.Id3),
               Number("power", b.ReferenceRssi)});
    }
    void EddystoneUid(Watcher*, std::uint64_t address, std::uint64_t, std::int32_t rssi, const zorEddystoneUid& uid) {
        // The 16 identifier bytes split into the first 10, printed as namespace, and the last 6,
        // printed as instance.
        const auto id = GuidBytes(uid.Identifier);
        Print("eddystone-uid", address, rssi,
              {Number("power", uid.Power), Text("namespace", Hex(zorLeBytes(id).first(10))),
               Text("instance", Hex(zorLeBytes(id).last(6)))});
    }
    void EddystoneUrl(Watcher*, std::uint64_t address, std::uint64_t, std::int32_t rssi, const zorEddystoneUrl& url) {
        Print("eddystone-url", address, rssi, {Number("power", url.Power), Text("url", url.Url)});
    }
    void EddystoneTlm(Watcher*, std::uint64_t address, std::uint64_t, std::int32_t rssi, const zorEddystoneTlm& tlm) {
        char temperature[32];
        char uptime[32];
        // These two are built as raw fields, not through Text, so JSON shows them as numbers.
        // Uptime counts tenths of a second, so 12345 prints as 1234.5.
        std::snprintf(temperature, sizeof temperature, "%.2f", tlm.TemperatureCelsius);
        std::snprintf(uptime, sizeof uptime, "%u.%u", tlm.Uptime / 10, tlm.Uptime % 10);
        Print("eddystone-tlm", address, rssi,
              {Number("battery_mv", tlm.BatteryMillivolts),
               {"temperature_c", temperature},
               Number("pdu_count", tlm.PduCount),
               {"uptime_s", uptime}});
    }
    void Microsoft(Watcher*, std::uint64_t address, std::uint64_t, std::int32_t rssi, const zorMicrosoftBeacon& b) {
        Print("microsoft", address, rssi, {Number("scenario", b.Scenario)});
    }
    void RemoteId(Watcher*, std::uint64_t address, std::uint64_t, std::int32_t rssi, zorLeBytes message) {
        Print("remote-id", address, rssi, {Text("message", Hex(message))});
    }

private:
    void Print(const std::string& format, std::uint64_t address, std::int32_t rssi, std::vector<Field> fields) {
        // Stripping the first and last character, the parentheses, leaves 01:23:45:67:89:AB.
        std::string colon = FormatAddressColon(address);  // "(01:23:45:67:89:AB)"
        colon = colon.substr(1, colon.size() - 2);
        if (json_) {
            // JSON mode writes one object per line: format, address and rssi first, then each
            // field as Text or Number rendered it.
            std::printf("{\"format\":\"%s\",\"address\":\"%s\",\"rssi\":%d", format.c_str(), colon.c_str(), rssi);
            for (const Field& f : fields)
                std::printf(",\"%s\":%s", f.name, f.value.c_str());
            std::printf("}\n");
        } else {
            // Text mode pads rssi to 4 columns and left-aligns the format in 13, the length of
            // eddystone-tlm, so the fields line up.
            std::printf("%s %4d dBm  %-13s", colon.c_str(), rssi, format.c_str());
            for (const Field& f : fields)
                std::printf(" %s=%s", f.name, f.value.c_str());
            std::printf("\n");
        }
        // Flushed after each line so a reader on a pipe sees beacons as they come.
        std::fflush(stdout);
    }

    const bool json_;
};

int Usage() {
    std::fputs("usage: beacon-scan [--seconds N] [--radio any|dongle|system] [--json]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // 0 means no time limit. --seconds itself rejects 0, negatives and non-numbers, since atoi
    // gives 0 for text it cannot read.
    int seconds = 0;  // until Ctrl-C
    std::set<std::int32_t> kinds{ApiBled112, ApiSystemStack};
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--json") {
            json = true;
        } else if (option == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
            if (seconds <= 0) return Usage();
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

    // Ctrl-C and SIGTERM are read from a descriptor, beside the one that says messages are waiting.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the manager can start threads, which inherit the mask, so the signals are
    // left for the descriptor.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);

    CzorBluetoothManager manager;
    CzorBluetoothRadio* radio = nullptr;
    if (manager.Open(kinds, false) != 0 || manager.GetLeRadio(radio) != 0) {
        std::fputs("beacon-scan: no Bluetooth LE radio\n", stderr);
        return 1;
    }
    std::unique_ptr<zorCommunication::CzorCustomConnection> connection;
    if (const std::int32_t result = radio->CreateConnection(ConnLeBeaconWatcher, connection); result != 0) {
        std::fprintf(stderr, "beacon-scan: the radio offers no beacon watcher (0x%X)\n", result);
        return 1;
    }
    // Throws std::bad_cast if the connection is not a beacon watcher.
    auto& watcher = dynamic_cast<Watcher&>(*connection);
    Printer printer(watcher, json);
    if (const std::int32_t result = watcher.Start(); result != 0) {
        std::fprintf(stderr, "beacon-scan: the watcher did not start (0x%X)\n", result);
        return 1;
    }

    // With seconds 0, end is simply now and goes unused.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pollfd waits[] = {{signals, POLLIN, 0}, {platform::MessageWakeFd(), POLLIN, 0}};
    while (waits[0].revents == 0 && watcher.IsRunning()) {
        // The time left is recomputed on each wake; e.g. with --seconds 5 and 4.2 s gone, poll
        // waits at most 800 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Checked before poll, because a negative timeout would make poll wait without limit.
        if (seconds > 0 && left.count() <= 0) break;
        poll(waits, 2, seconds > 0 ? static_cast<int>(left.count()) : -1);
        // Pumped after every wake, whether it came from a signal, a message or the timeout.
        platform::PumpMessages();
    }
    // Stop only a watcher still running; it may already have stopped on its own.
    if (watcher.IsRunning()) watcher.Stop();
    // The connection is destroyed before the manager closes, and both before the signal descriptor
    // is closed.
    connection.reset();
    manager.Close();
    close(signals);
    return 0;
}
