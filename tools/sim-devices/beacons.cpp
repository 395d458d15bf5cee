/*
 * Builds the fixed table of simulated beacons out of advertising-data structures, each a length
 * byte, a type byte and its data, and lets a command-line value pick beacons from it by format
 * name. The table is built once, on first use, and shared afterwards. ParseBeacons copies entries
 * out of it into the caller's vector, in the order the value names them.
 */
#include "tools/sim-devices/beacons.h"

#include <initializer_list>

namespace simdevices {

namespace {

using Bytes = std::vector<uint8_t>;

// Concatenates the parts in the order given.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        for (const uint8_t b : part)
            out.push_back(b);
    return out;
}

// The length byte counts the type byte plus the data: Structure(0xFF, {{1, 2}, {3}}) gives {4,
// 0xFF, 1, 2, 3}.
Bytes Structure(uint8_t type, std::initializer_list<Bytes> parts) {
    const Bytes data = Join(parts);
    return Join({{static_cast<uint8_t>(data.size() + 1), type}, data});
}

// Copies the characters as bytes, with no terminator.
Bytes Text(std::string_view text) {
    return {text.begin(), text.end()};
}

const Bytes kFlags{0x02, 0x01, 0x06};
const Bytes kEddystoneList{0x03, 0x03, 0xAA, 0xFE};
const Bytes kIBeaconUuid{0xE2, 0xC5, 0x6D, 0xB5, 0xDF, 0xFB, 0x48, 0xD2,
                         0xB0, 0x60, 0xD0, 0xF5, 0xA7, 0x10, 0x96, 0xE0};
const Bytes kEddystoneId{0xED, 0xD1, 0xEB, 0xEA, 0xC0, 0x4E, 0x5D, 0xEF,
                         0xA0, 0x17, 0x0B, 0xAD, 0xC0, 0xFF, 0xEE, 0x01};

std::vector<Beacon> MakeTable() {
    Bytes remoteIdMessage{0x01, 0x02};  // counter, then a basic identification message
    for (const char c : std::string_view("VONDRELSIM000001"))
        remoteIdMessage.push_back(static_cast<uint8_t>(c));
    // The counter, the message byte and 16 characters fill 18 bytes; zero bytes pad the message to
    // 26.
    remoteIdMessage.resize(26, 0x00);
    Bytes microsoft{0x01, 0x09, 0x20, 0x22, 0x10, 0x20, 0x30, 0x40};
    // Pads the eight given bytes to 27 with 0x5A.
    microsoft.resize(27, 0x5A);
    // The order here is the order Beacons() and "all" give. Each entry is format, address, RSSI,
    // interval and advertising data, and only some entries begin with kFlags.
    return {
        {"ibeacon", 0xC0B0EAC00001, -58, std::chrono::milliseconds(100),
         Join({kFlags, Structure(0xFF, {{0x4C, 0x00, 0x02, 0x15}, kIBeaconUuid, {0x00, 0x01, 0x00, 0x02, 0xC5}})})},
        {"altbeacon", 0xC0B0EAC00002, -63, std::chrono::milliseconds(150),
         Structure(0xFF, {{0x18, 0x01, 0xBE, 0xAC}, kEddystoneId, {0x00, 0x07, 0x00, 0x09, 0xC1, 0x00}})},
        {"eddystone-uid", 0xC0B0EAC00003, -66, std::chrono::milliseconds(120),
         Join({kFlags, kEddystoneList, Structure(0x16, {{0xAA, 0xFE, 0x00, 0xEC}, kEddystoneId, {0x00, 0x00}})})},
        {"eddystone-url", 0xC0B0EAC00004, -70, std::chrono::milliseconds(130),
         Join({kFlags, kEddystoneList, Structure(0x16, {{0xAA, 0xFE, 0x10, 0xEB, 0x01}, Text("example"), {0x07}})})},
        {"eddystone-tlm", 0xC0B0EAC00005, -72, std::chrono::milliseconds(140),
         Join({kFlags, kEddystoneList,
               Structure(0x16, {{0xAA, 0xFE, 0x20, 0x00, 0x0B, 0xB8, 0x17, 0x40, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
                                 0x8C, 0xA0}})})},
        {"microsoft", 0xC0B0EAC00006, -75, std::chrono::milliseconds(160), Structure(0xFF, {{0x06, 0x00}, microsoft})},
        {"remote-id", 0xC0B0EAC00007, -80, std::chrono::milliseconds(110),
         Structure(0x16, {{0xFA, 0xFF, 0x0D}, remoteIdMessage})},
        {"apple-16", 0xC0B0EAC00008, -67, std::chrono::milliseconds(170),
         Join({{0x02, 0x01, 0x1A}, Structure(0xFF, {{0x4C, 0x00, 0x10, 0x05, 0x01, 0x18, 0xAB, 0xCD, 0xEF}})})},
    };
}

}  // namespace

const std::vector<Beacon>& Beacons() {
    // A function-local static is initialised once, on the first call, even when several threads
    // call at once.
    static const std::vector<Beacon> table = MakeTable();
    return table;
}

bool ParseBeacons(std::string_view value, std::vector<Beacon>& beacons) {
    // Cleared first. On false the vector may still hold the formats accepted before the unknown
    // one.
    beacons.clear();
    if (value == "all") {
        // "all" counts only as the whole value; "ibeacon,all" fails because no entry is named all.
        beacons = Beacons();
        return true;
    }
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        // With no comma, substr(0, npos) takes the rest of the value.
        const std::string_view format = value.substr(0, comma);
        bool known = false;
        // The whole table is scanned each time, so naming a format twice adds two copies of it.
        for (const Beacon& beacon : Beacons()) {
            if (beacon.format == format) {
                beacons.push_back(beacon);
                known = true;
            }
        }
        if (!known) return false;
        // "ibeacon,altbeacon" is read as "ibeacon", then "altbeacon", then empty. A trailing comma
        // simply ends the loop, while an empty field between two commas matches no format and
        // fails.
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    // An empty value never enters the loop, so it gives false.
    return !beacons.empty();
}

}  // namespace simdevices
