#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/system/bluez_advertisement.h"

namespace {

using zorBluetooth::RebuildAdvertisement;
using zorBluetooth::zorBluezAdvertisedValues;
using Bytes = std::vector<std::uint8_t>;

struct Case {
    const char* what;
    zorBluezAdvertisedValues values;
    Bytes expected;
};

zorBluezAdvertisedValues IBeacon() {
    zorBluezAdvertisedValues v;
    v.flags = {0x06};
    v.manufacturerData[0x004C] = {0x02, 0x15, 0xE2, 0xC5, 0x6D, 0xB5, 0xDF, 0xFB, 0x48, 0xD2, 0xB0, 0x60,
                                  0xD0, 0xF5, 0xA7, 0x10, 0x96, 0xE0, 0x00, 0x01, 0x00, 0x02, 0xC5};
    return v;
}

zorBluezAdvertisedValues EddystoneUrl() {
    zorBluezAdvertisedValues v;
    v.uuids = {"0000feaa-0000-1000-8000-00805f9b34fb"};
    v.serviceData["0000feaa-0000-1000-8000-00805f9b34fb"] = {0x10, 0xEB, 0x03, 'a', 0x07};
    return v;
}

zorBluezAdvertisedValues UuidSizes() {
    zorBluezAdvertisedValues v;
    v.uuids = {"0000180f-0000-1000-8000-00805f9b34fb", "12345678-0000-1000-8000-00805f9b34fb",
               "e2c56db5-dffb-48d2-b060-d0f5a71096e0", "not a uuid", "0000180a-0000-1000-8000-00805f9b34fb"};
    v.serviceData["12345678-0000-1000-8000-00805f9b34fb"] = {0xAB};
    v.serviceData["e2c56db5-dffb-48d2-b060-d0f5a71096e0"] = {};
    return v;
}

zorBluezAdvertisedValues NamePowerAppearance() {
    zorBluezAdvertisedValues v;
    v.name = "Tag";
    v.txPower = -59;
    v.appearance = 0x03C1;
    v.advertisingData[0x2F] = {0x01, 0x02};
    return v;
}

zorBluezAdvertisedValues TooLong() {
    zorBluezAdvertisedValues v;
    v.manufacturerData[0x0006] = Bytes(252, 0x11);
    v.manufacturerData[0x0118] = Bytes(253, 0x22);
    v.serviceData["0000fd6f-0000-1000-8000-00805f9b34fb"] = Bytes(253, 0x33);
    return v;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// What a device's values give, down to the bytes the splitter reads: each UUID in its shortest
// advertised form, least significant byte first, and nothing the length byte cannot carry.
TEST(RebuildAdvertisement, GivesTheStructuresOfWhatTheStackParsed) {
    const std::vector<Case> cases{
        {"nothing reported", {}, {}},
        {"iBeacon: flags and Apple's manufacturer data",
         IBeacon(),
         {0x02, 0x01, 0x06, 0x1A, 0xFF, 0x4C, 0x00, 0x02, 0x15, 0xE2, 0xC5, 0x6D, 0xB5, 0xDF, 0xFB,
          0x48, 0xD2, 0xB0, 0x60, 0xD0, 0xF5, 0xA7, 0x10, 0x96, 0xE0, 0x00, 0x01, 0x00, 0x02, 0xC5}},
        {"Eddystone-URL: its service UUID and service data",
         EddystoneUrl(),
         {0x03, 0x03, 0xAA, 0xFE, 0x08, 0x16, 0xAA, 0xFE, 0x10, 0xEB, 0x03, 'a', 0x07}},
        {"UUIDs of 16, 32 and 128 bits, a malformed one left out", UuidSizes(),
         Join({{0x05, 0x03, 0x0F, 0x18, 0x0A, 0x18},
               {0x05, 0x05, 0x78, 0x56, 0x34, 0x12},
               {0x11, 0x07, 0xE0, 0x96, 0x10, 0xA7, 0xF5, 0xD0, 0x60, 0xB0, 0xD2, 0x48, 0xFB, 0xDF, 0xB5, 0x6D, 0xC5,
                0xE2},
               {0x06, 0x20, 0x78, 0x56, 0x34, 0x12, 0xAB},
               {0x11, 0x21, 0xE0, 0x96, 0x10, 0xA7, 0xF5, 0xD0, 0x60, 0xB0, 0xD2, 0x48, 0xFB, 0xDF, 0xB5, 0x6D, 0xC5,
                0xE2}})},
        {"name, signed power, appearance, then an unparsed structure",
         NamePowerAppearance(),
         {0x04, 0x09, 'T', 'a', 'g', 0x02, 0x0A, 0xC5, 0x03, 0x19, 0xC1, 0x03, 0x03, 0x2F, 0x01, 0x02}},
        {"structures past 255 bytes left out", TooLong(), Join({{0xFF, 0xFF, 0x06, 0x00}, Bytes(252, 0x11)})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RebuildAdvertisement(c.values), c.expected) << c.what;
}

}  // namespace
