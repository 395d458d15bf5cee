/*
 * Tests SplitAdvertisement by turning each sink callback into one text line, so a whole split
 * compares as a list of strings. The recorded order is the whole advertisement first, then an
 * information line if there is one, then the structures as they appear, with manufacturer data
 * held back to the end. Malformed structures yield no line of their kind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/bluetooth/advertisement_frames.h"

namespace {

using namespace zorBluetooth;
using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAre;

// Formats into a 256-byte buffer, so vsnprintf cuts longer results short; the format attribute
// lets the compiler check the arguments.
__attribute__((format(printf, 1, 2))) std::string Text(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// Two lowercase hex digits per byte with no separators; an empty span gives an empty string.
std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::uint8_t b : bytes)
        out += Text("%02x", b);
    return out;
}

// Prints the three leading fields with dashes, then all eight Data4 bytes run together, so the
// expanded 16-bit UUID feaa reads 0000feaa-0000-1000-800000805f9b34fb.
std::string Guid(const zorCommon::zorGuid& g) {
    return Text("%08x-%04x-%04x-", g.Data1, g.Data2, g.Data3) + Hex(g.Data4);
}

// Writes each frame as one line of text.
class RecordingSink final : public CzorAdvertisementFrameSink {
public:
    std::vector<std::string> frames;

    void AdvertisementReceived(std::span<const std::uint8_t> a) override { frames.push_back("whole " + Hex(a)); }
    void FrameInformation(std::int32_t type, std::string_view name, zorLeAdvertisementFlags flags) override {
        // The name is printed with a precision because a string_view need not end in a null.
        frames.push_back(Text("info %d '%.*s' %x", type, static_cast<int>(name.size()), name.data(), flags));
    }
    void UuidFrame(const zorCommon::zorGuid& uuid) override { frames.push_back("uuid " + Guid(uuid)); }
    void Service16Data(std::uint16_t uuid, std::span<const std::uint8_t> d) override {
        frames.push_back(Text("sd16 %04x ", uuid) + Hex(d));
    }
    void Service32Data(std::uint32_t uuid, std::span<const std::uint8_t> d) override {
        frames.push_back(Text("sd32 %08x ", uuid) + Hex(d));
    }
    void Service128Data(const zorCommon::zorGuid& uuid, std::span<const std::uint8_t> d) override {
        frames.push_back("sd128 " + Guid(uuid) + " " + Hex(d));
    }
    void ServiceSol16(std::uint16_t uuid) override { frames.push_back(Text("sol16 %04x", uuid)); }
    void ServiceSol32(std::uint32_t uuid) override { frames.push_back(Text("sol32 %08x", uuid)); }
    void ServiceSol128(const zorCommon::zorGuid& uuid) override { frames.push_back("sol128 " + Guid(uuid)); }
    void TxPower(std::int32_t power) override { frames.push_back(Text("tx %d", power)); }
    void Appearance(std::uint32_t appearance) override { frames.push_back(Text("appearance %x", appearance)); }
    void RawFrame(std::uint8_t type, std::span<const std::uint8_t> d) override {
        frames.push_back(Text("raw %02x ", type) + Hex(d));
    }
    void ManufacturerRaw(std::uint16_t company, std::span<const std::uint8_t> d) override {
        frames.push_back(Text("mfr %04x ", company) + Hex(d));
    }
};

// The type defaults to kLeAdvertisementUnknown and is passed through as the first number of the
// information line.
std::vector<std::string> Split(const Bytes& advertisement, std::int32_t type = kLeAdvertisementUnknown) {
    RecordingSink sink;
    SplitAdvertisement(advertisement, type, sink);
    return sink.frames;
}

TEST(AdvertisementFrames, InformationThenStructuresInOrderThenManufacturerData) {
    const Bytes ad{0x02, 0x01, 0x06,                                // flags
                   0x05, 0xFF, 0x4C, 0x00, 0x0A, 0x0B,              // Apple, before the rest
                   0x04, 0x09, 'B',  'c',  'n',                     // complete name
                   0x07, 0x03, 0xAA, 0xFE, 0x0F, 0x18, 0x00, 0x18,  // three 16-bit UUIDs
                   0x02, 0x0A, 0xF4,                                // tx power
                   0x03, 0x19, 0xC1, 0x03,                          // appearance
                   0x05, 0x16, 0xAA, 0xFE, 0x10, 0x00,              // service data
                   0x03, 0x14, 0x0D, 0x18,                          // solicited
                   0x03, 0x2A, 0x01, 0x02,                          // some other type
                   0x03, 0xFF, 0x06, 0x00};                         // Microsoft, no data
    // Traced: company bytes 4C 00 read little-endian as 004c, tx byte F4 is -12 as a signed byte,
    // and appearance C1 03 is 3c1. Both manufacturer structures move after the raw 2a one while
    // keeping their own order, and the empty one leaves only a trailing space.
    EXPECT_THAT(Split(ad, 3), ElementsAre("whole " + Hex(ad), "info 3 'Bcn' 6",
                                          "uuid 0000feaa-0000-1000-800000805f9b34fb", "tx -12", "appearance 3c1",
                                          "sd16 feaa 1000", "sol16 180d", "raw 2a 0102", "mfr 004c 0a0b", "mfr 0006 "));
}

TEST(AdvertisementFrames, WiderUuidsAreReadLittleEndian) {
    // Holds a 32-bit UUID list 01020304, 32-bit service data with byte 99, a 128-bit UUID list of
    // bytes 00 to 0f, and 128-bit service data with byte 77.
    Bytes ad{0x05, 0x05, 0x01, 0x02, 0x03, 0x04, 0x06, 0x20, 0x01, 0x02, 0x03, 0x04, 0x99, 0x11, 0x07};
    for (std::uint8_t i = 0; i < 16; ++i)
        ad.push_back(i);
    ad.insert(ad.end(), {0x12, 0x21});
    for (std::uint8_t i = 0; i < 16; ++i)
        ad.push_back(i);
    ad.push_back(0x77);
    const auto frames = Split(ad);
    // After the whole line is skipped, the 32-bit UUID appears reversed as 04030201 inside the
    // base UUID, and the reversed 128-bit bytes put 0f first.
    EXPECT_THAT(
        std::vector(frames.begin() + 1, frames.end()),
        ElementsAre("uuid 04030201-0000-1000-800000805f9b34fb", "sd32 04030201 99",
                    "uuid 0f0e0d0c-0b0a-0908-0706050403020100", "sd128 0f0e0d0c-0b0a-0908-0706050403020100 77"));
}

TEST(AdvertisementFrames, FlagsMapToTheirSetAndOnlyTheFirstNameAndFlagsCount) {
    struct Case {
        Bytes ad;
        std::int32_t type;
        std::vector<std::string> info;
    };
    // Traced: flags 3F map to 1f and the later flags byte 00 is ignored; 10 alone maps to 8; the
    // first name 'a' wins over 'b'; a structure of neither kind still gives an empty information
    // line for type 0, but none for type 6.
    const Case cases[] = {
        {{0x02, 0x01, 0x3F, 0x02, 0x01, 0x00}, 6, {"info 6 '' 1f"}},
        {{0x02, 0x01, 0x08}, 6, {}},  // bit 3 alone is no flag at all
        {{0x02, 0x01, 0x10}, 6, {"info 6 '' 8"}},
        {{0x02, 0x08, 'a', 0x02, 0x09, 'b'}, 6, {"info 6 'a' 0"}},
        {{0x02, 0x2A, 0x00}, 0, {"info 0 '' 0"}},
        {{0x02, 0x2A, 0x00}, 6, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> info;
        // Keeps only the information lines, so each case checks that line alone.
        for (const std::string& frame : Split(c.ad, c.type))
            if (frame.starts_with("info")) info.push_back(frame);
        EXPECT_EQ(info, c.info) << Hex(c.ad);
    }
}

TEST(AdvertisementFrames, TruncatedAndShortStructuresGiveNoFrameOfTheirKind) {
    struct Case {
        Bytes ad;
        std::vector<std::string> frames;
    };
    // A length byte of 1 covers only the type, so 01 2a gives a raw frame with no data. Half a
    // UUID, or tx, appearance or manufacturer structures too short for their fields, give nothing.
    const Case cases[] = {
        {{}, {}},
        {{0x00, 0x00, 0x02, 0x2A, 0x01}, {"raw 2a 01"}},        // zero lengths are padding
        {{0x02, 0x2A, 0x01, 0x09, 0x2B, 0x01}, {"raw 2a 01"}},  // the second runs past the end
        {{0x03, 0x16, 0xAA, 0xFE}, {}},                         // service data without data
        {{0x02, 0x03, 0xAA}, {}},                               // half a UUID
        {{0x01, 0x0A}, {}},
        {{0x02, 0x19, 0x01}, {}},
        {{0x02, 0xFF, 0x4C}, {}},
        {{0x01, 0x2A}, {"raw 2a "}},
    };
    for (const Case& c : cases) {
        auto frames = Split(c.ad);
        // Drops the whole line; the check covers an input that produced no line at all.
        if (!frames.empty()) frames.erase(frames.begin());
        EXPECT_EQ(frames, c.frames) << Hex(c.ad);
    }
}

}  // namespace
