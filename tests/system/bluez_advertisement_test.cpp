/*
 * Checks how a BlueZ device's advertised values are turned back into advertising-data bytes. Each
 * case builds a zorBluezAdvertisedValues and compares RebuildAdvertisement's output with the
 * structures a splitter would read: a length byte, a type byte, then the data. Message builds a
 * D-Bus PropertiesChanged signal on a socket pair with no bus behind it, so ReadProperties and
 * AdvertisedValues can be run on real message contents. The later tests cover entries skipped for
 * a wrong type or a size no device has.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "drivers/system/bluez_advertisement.h"
#include "drivers/system/bus_value.h"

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
    // The rebuilt structure is 1 type byte, 2 company bytes and these 23 bytes, giving the length
    // byte 0x1A (26).
    v.manufacturerData[0x004C] = {0x02, 0x15, 0xE2, 0xC5, 0x6D, 0xB5, 0xDF, 0xFB, 0x48, 0xD2, 0xB0, 0x60,
                                  0xD0, 0xF5, 0xA7, 0x10, 0x96, 0xE0, 0x00, 0x01, 0x00, 0x02, 0xC5};
    return v;
}

zorBluezAdvertisedValues EddystoneUrl() {
    zorBluezAdvertisedValues v;
    v.uuids = {"0000feaa-0000-1000-8000-00805f9b34fb"};
    // The service data structure carries the 16-bit UUID and these five bytes, giving length 1 + 2
    // + 5 = 8.
    v.serviceData["0000feaa-0000-1000-8000-00805f9b34fb"] = {0x10, 0xEB, 0x03, 'a', 0x07};
    return v;
}

zorBluezAdvertisedValues UuidSizes() {
    zorBluezAdvertisedValues v;
    // The two 16-bit UUIDs end up in one structure even though others come between them. "not a
    // uuid" must produce nothing.
    v.uuids = {"0000180f-0000-1000-8000-00805f9b34fb", "12345678-0000-1000-8000-00805f9b34fb",
               "e2c56db5-dffb-48d2-b060-d0f5a71096e0", "not a uuid", "0000180a-0000-1000-8000-00805f9b34fb"};
    v.serviceData["12345678-0000-1000-8000-00805f9b34fb"] = {0xAB};
    // An empty value still produces a structure holding only the 128-bit UUID: length 1 + 16 =
    // 0x11.
    v.serviceData["e2c56db5-dffb-48d2-b060-d0f5a71096e0"] = {};
    return v;
}

zorBluezAdvertisedValues NamePowerAppearance() {
    zorBluezAdvertisedValues v;
    v.name = "Tag";
    // -59 appears as its two's-complement byte 0xC5.
    v.txPower = -59;
    v.appearance = 0x03C1;
    v.advertisingData[0x2F] = {0x01, 0x02};
    return v;
}

zorBluezAdvertisedValues TooLong() {
    zorBluezAdvertisedValues v;
    // 252 data bytes plus 2 company bytes plus the type byte give 255, which still fits the length
    // byte. The 253-byte entries below would need 256 and are dropped.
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
    // Within each case the structures follow a fixed order: flags, name, power, appearance, UUID
    // lists, service data, manufacturer data, then raw advertising data. Each UUID list runs from
    // 16-bit to 128-bit.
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

// A message built and read back without a bus to send it on.
class Message {
public:
    Message() {
        int pair[2];
        // The bus needs a connected descriptor to start. The other end is kept open in peer_ until
        // the destructor runs.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        peer_ = pair[1];
        EXPECT_GE(sd_bus_new(&bus_), 0);
        EXPECT_GE(sd_bus_set_fd(bus_, pair[0], pair[0]), 0);
        EXPECT_GE(sd_bus_start(bus_), 0);
        EXPECT_GE(sd_bus_message_new_signal(bus_, &message, "/org/bluez/hci0/dev_00_A0_50_C0_FF_EE",
                                            "org.freedesktop.DBus.Properties", "PropertiesChanged"),
                  0);
    }
    // The message holds a reference to the bus, so it is released first.
    ~Message() {
        sd_bus_message_unref(message);
        sd_bus_close_unref(bus_);
        close(peer_);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    zorBluetooth::BusProperties Read() {
        zorBluetooth::BusProperties properties;
        // The message must be sealed before it can be read. Rewinding with 1 moves to the start of
        // the whole body rather than the current container.
        EXPECT_GE(sd_bus_message_seal(message, 1, 0), 0);
        EXPECT_GE(sd_bus_message_rewind(message, 1), 0);
        EXPECT_GE(zorBluetooth::ReadProperties(message, properties), 0);
        return properties;
    }

    // Public so that tests can append to the message directly before calling Read.
    sd_bus_message* message = nullptr;

private:
    sd_bus* bus_ = nullptr;
    int peer_ = -1;
};

// The properties as the service sends them, read and rebuilt: each dictionary's byte arrays by
// their keys, an entry whose value is not a byte array skipped, a dictionary larger than any
// advertisement left out whole, and so is a UUID list longer than any device holds.
TEST(RebuildAdvertisement, ReadsTheDevicePropertiesTheServiceSends) {
    Message m;
    const std::uint8_t flags[] = {0x06};
    const std::uint8_t apple[] = {0x02, 0x15};
    const std::uint8_t url[] = {0x10, 0xEB, 0x03, 'a'};
    const Bytes structure(240, 0x55);
    ASSERT_GE(sd_bus_message_open_container(m.message, 'a', "{sv}"), 0);
    ASSERT_GE(sd_bus_message_append(m.message, "{sv}", "AdvertisingFlags", "ay", 1, flags[0]), 0);
    ASSERT_GE(sd_bus_message_append(m.message, "{sv}", "Name", "s", "Tag"), 0);
    ASSERT_GE(sd_bus_message_append(m.message, "{sv}", "TxPower", "n", std::int16_t{-59}), 0);
    ASSERT_GE(sd_bus_message_append(m.message, "{sv}", "Appearance", "q", std::uint16_t{0x03C1}), 0);
    ASSERT_GE(sd_bus_message_append(m.message, "{sv}", "UUIDs", "as", 1, "0000feaa-0000-1000-8000-00805f9b34fb"), 0);
    // The 0x0006 entry holds a string rather than bytes, so it is skipped and only the 0x004C
    // entry is rebuilt.
    ASSERT_GE(sd_bus_message_append(m.message, "{sv}", "ManufacturerData", "a{qv}", 2, std::uint16_t{0x004C}, "ay", 2,
                                    apple[0], apple[1], std::uint16_t{0x0006}, "s", "not bytes"),
              0);
    ASSERT_GE(sd_bus_message_append(m.message, "{sv}", "ServiceData", "a{sv}", 1,
                                    "0000feaa-0000-1000-8000-00805f9b34fb", "ay", 4, url[0], url[1], url[2], url[3]),
              0);
    // AdvertisingData is opened by hand because its entries are built in a loop.
    ASSERT_GE(sd_bus_message_open_container(m.message, 'e', "sv"), 0);
    ASSERT_GE(sd_bus_message_append(m.message, "s", "AdvertisingData"), 0);
    ASSERT_GE(sd_bus_message_open_container(m.message, 'v', "a{yv}"), 0);
    ASSERT_GE(sd_bus_message_open_container(m.message, 'a', "{yv}"), 0);
    // Seven structures that each fit a length byte, 1,680 bytes together.
    for (std::uint8_t type = 0x2A; type < 0x31; ++type) {
        ASSERT_GE(sd_bus_message_open_container(m.message, 'e', "yv"), 0);
        ASSERT_GE(sd_bus_message_append(m.message, "y", type), 0);
        ASSERT_GE(sd_bus_message_open_container(m.message, 'v', "ay"), 0);
        ASSERT_GE(sd_bus_message_append_array(m.message, 'y', structure.data(), structure.size()), 0);
        ASSERT_GE(sd_bus_message_close_container(m.message), 0);
        ASSERT_GE(sd_bus_message_close_container(m.message), 0);
    }
    ASSERT_GE(sd_bus_message_close_container(m.message), 0);
    ASSERT_GE(sd_bus_message_close_container(m.message), 0);
    ASSERT_GE(sd_bus_message_close_container(m.message), 0);
    ASSERT_GE(sd_bus_message_close_container(m.message), 0);

    // Length 0x07 for the service data is 1 type byte, 2 UUID bytes and the 4 bytes of url. No
    // AdvertisingData structures appear, since that dictionary was left out whole.
    const Bytes expected{0x02, 0x01, 0x06, 0x04, 0x09, 'T',  'a',  'g',  0x02, 0x0A, 0xC5,
                         0x03, 0x19, 0xC1, 0x03, 0x03, 0x03, 0xAA, 0xFE, 0x07, 0x16, 0xAA,
                         0xFE, 0x10, 0xEB, 0x03, 'a',  0x05, 0xFF, 0x4C, 0x00, 0x02, 0x15};
    EXPECT_EQ(RebuildAdvertisement(zorBluetooth::AdvertisedValues(m.Read())), expected);
}

TEST(RebuildAdvertisement, AUuidListLongerThanAnyDeviceHoldsIsLeftOut) {
    // 1024 UUIDs are still kept and 1025 are dropped, so the two counts straddle the limit.
    for (const std::size_t count : {1024U, 1025U}) {
        Message m;
        ASSERT_GE(sd_bus_message_open_container(m.message, 'a', "{sv}"), 0);
        ASSERT_GE(sd_bus_message_open_container(m.message, 'e', "sv"), 0);
        ASSERT_GE(sd_bus_message_append(m.message, "s", "UUIDs"), 0);
        ASSERT_GE(sd_bus_message_open_container(m.message, 'v', "as"), 0);
        ASSERT_GE(sd_bus_message_open_container(m.message, 'a', "s"), 0);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_GE(sd_bus_message_append(m.message, "s", "0000feaa-0000-1000-8000-00805f9b34fb"), 0);
        for (int i = 0; i < 3; ++i)
            ASSERT_GE(sd_bus_message_close_container(m.message), 0);
        // A property after the list must still be read whether or not the list is dropped, so
        // reading continues past the skipped entry.
        ASSERT_GE(sd_bus_message_append(m.message, "{sv}", "Name", "s", "After"), 0);
        ASSERT_GE(sd_bus_message_close_container(m.message), 0);

        const zorBluetooth::zorBluezAdvertisedValues values = zorBluetooth::AdvertisedValues(m.Read());
        // Duplicate UUIDs are all kept in the values; only the count decides.
        EXPECT_EQ(values.uuids.size(), count == 1024 ? count : 0) << count;
        EXPECT_EQ(values.name, "After") << count;
    }
}

}  // namespace
