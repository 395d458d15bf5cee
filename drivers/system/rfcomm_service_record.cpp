/*
 * Builds an RFCOMM server's SDP service record as bytes and turns such a record into the XML the
 * stack's service takes. BuildServiceRecord writes each attribute as a uint16 ID element followed
 * by its value element, gives every sequence a one-byte length, and fills in the outer length
 * last. ServiceRecordXml walks those ID and value pairs and hands each value to Elements, which
 * recurses into sequences. The XML side reads only the element types and one-byte lengths the
 * builder writes, so the two must change together.
 */
#include "drivers/system/rfcomm_service_record.h"

#include <algorithm>
#include <cstdio>

namespace zorBluetooth {

namespace {

// Writes the low 16 bits big-endian and drops the rest, which is why a 32-bit Data1 goes in as two
// calls.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char digits[3];
    for (std::size_t k = 0; k < count; ++k) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[k]);
        text += digits;
    }
    return text;
}

// Escapes the characters that would end an XML attribute value or start markup; every other byte,
// UTF-8 continuation bytes included, passes through unchanged.
std::string Escaped(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        switch (bytes[k]) {
        case '&':
            text += "&amp;";
            break;
        case '<':
            text += "&lt;";
            break;
        case '>':
            text += "&gt;";
            break;
        case '"':
            text += "&quot;";
            break;
        default:
            text += static_cast<char>(bytes[k]);
        }
    }
    return text;
}

// A 128-bit UUID gets the dashed 8-4-4-4-12 form; a 16- or 32-bit one is written as a single
// 0x-prefixed hex number.
std::string Uuid(const std::uint8_t* d, std::size_t size) {
    if (size != 16) return "0x" + Hex(d, size);
    const std::string hex = Hex(d, 16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// Writes the elements of [at, end) as XML; the record is our own, so every length holds.
void Elements(const std::vector<std::uint8_t>& r, std::size_t at, std::size_t end, std::string& xml) {
    static constexpr const char* kUnsigned[] = {"uint8", "uint16", "uint32", "uint64", "uint128"};
    while (at < end) {
        // A descriptor byte holds the type in its top five bits and a size index in the low three:
        // 0 to 4 mean 1, 2, 4, 8 or 16 data bytes, and 5 means one length byte follows. Example:
        // 0x35 is type 6 (sequence) with index 5, so its length is the next byte; 0x19 is type 3
        // (UUID) with 2 bytes.
        const std::uint8_t type = r[at] >> 3;
        const std::uint8_t sizeIndex = r[at] & 0x07;
        std::size_t size = sizeIndex < 5 ? (std::size_t{1} << sizeIndex) : r[at + 1];
        const std::size_t data = at + (sizeIndex < 5 ? 1 : 2);
        if (type == 6) {
            xml += "<sequence>";
            Elements(r, data, data + size, xml);
            xml += "</sequence>";
        } else if (type == 3) {
            xml += "<uuid value=\"" + Uuid(&r[data], size) + "\" />";
        } else if (type == 1) {
            // The tag comes from the size index, so 0x08 (index 0) becomes uint8 and 0x09 (index
            // 1) becomes uint16.
            xml += std::string("<") + kUnsigned[sizeIndex] + " value=\"0x" + Hex(&r[data], size) + "\" />";
        } else if (type == 4) {
            // A single byte below 0x20 sends the whole text out as hex instead of escaped
            // characters.
            const bool plain = std::all_of(&r[data], &r[data] + size, [](std::uint8_t b) { return b >= 0x20; });
            xml += plain ? "<text value=\"" + Escaped(&r[data], size) + "\" />"
                         : "<text encoding=\"hex\" value=\"" + Hex(&r[data], size) + "\" />";
        }
        // Any other element type writes nothing but is still stepped over.
        at = data + size;
    }
}

}  // namespace

std::vector<std::uint8_t> BuildServiceRecord(const zorRfCommServiceDescription& d) {
    // The outer sequence's length byte stays 0 until the end; then comes the handle attribute
    // 0x0000 with a four-byte unsigned zero (0x0A).
    std::vector<std::uint8_t> r = {0x35, 0x00};
    r.insert(r.end(), {0x09, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00});
    // The service class list is a 17-byte sequence: one 128-bit UUID descriptor (0x1C) and the
    // GUID written big-endian, field by field.
    r.insert(r.end(), {0x09, 0x00, 0x01, 0x35, 0x11, 0x1C});
    Put16(r, d.Service.Data1 >> 16);
    Put16(r, d.Service.Data1);
    Put16(r, d.Service.Data2);
    Put16(r, d.Service.Data3);
    r.insert(r.end(), d.Service.Data4.begin(), d.Service.Data4.end());
    // Protocol list content: 5 bytes for the L2CAP entry, 7 for the RFCOMM entry with its channel,
    // and 5 for each extra 16-bit protocol. Two extras give 12 + 10 = 22. Anything over 255 cannot
    // take a one-byte length, so the whole record is refused.
    const std::size_t protocols = 12 + 5 * d.Protocols.size();
    if (protocols > 0xFF) return {};
    r.insert(r.end(), {0x09, 0x00, 0x04, 0x35, static_cast<std::uint8_t>(protocols)});
    r.insert(r.end(), {0x35, 0x03, 0x19, 0x01, 0x00});
    r.insert(r.end(), {0x35, 0x05, 0x19, 0x00, 0x03, 0x08, d.Channel});
    for (const std::uint16_t protocol : d.Protocols) {
        r.insert(r.end(), {0x35, 0x03, 0x19});
        Put16(r, protocol);
    }
    // The browse group list holds the public browse group's 16-bit UUID.
    r.insert(r.end(), {0x09, 0x00, 0x05, 0x35, 0x03, 0x19, 0x10, 0x02});
    if (!d.Profiles.empty()) {
        // Each profile entry takes 8 bytes: a 2-byte sequence header, the 16-bit UUID element (3
        // bytes) and a uint16 version (3 bytes). Thirty-one profiles fit; 32 give 256 and are
        // refused.
        if (d.Profiles.size() * 8 > 0xFF) return {};
        r.insert(r.end(), {0x09, 0x00, 0x09, 0x35, static_cast<std::uint8_t>(8 * d.Profiles.size())});
        for (const zorSdpProfile& profile : d.Profiles) {
            r.insert(r.end(), {0x35, 0x06, 0x19});
            Put16(r, profile.Uuid);
            r.push_back(0x09);
            Put16(r, profile.Version);
        }
    }
    // The name goes in as a text element (0x25) with a one-byte length, so a name over 255 bytes
    // refuses the record.
    if (d.Name.size() > 0xFF) return {};
    r.insert(r.end(), {0x09, 0x01, 0x00, 0x25, static_cast<std::uint8_t>(d.Name.size())});
    r.insert(r.end(), d.Name.begin(), d.Name.end());
    if (!d.Formats.empty()) {
        if (d.Formats.size() * 2 > 0xFF) return {};
        // Each format becomes a 2-byte uint8 element.
        r.insert(r.end(), {0x09, 0x03, 0x03, 0x35, static_cast<std::uint8_t>(2 * d.Formats.size())});
        for (const std::uint8_t format : d.Formats)
            r.insert(r.end(), {0x08, format});
    }
    // The outer length counts every byte after the first two, so 257 bytes at most: 257 gives a
    // length of 255.
    if (r.size() >= kServiceRecordLimit) return {};
    r[1] = static_cast<std::uint8_t>(r.size() - 2);
    return r;
}

std::string ServiceRecordXml(const std::vector<std::uint8_t>& record) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<record>\n";
    // Attributes follow the outer sequence's header: an identifier and its value each.
    for (std::size_t at = 2; at + 3 < record.size();) {
        // Each attribute starts with a uint16 ID element: its descriptor is at `at`, the ID is in
        // the next two bytes, and the value element follows at at + 3.
        const std::size_t id = (std::size_t{record[at + 1]} << 8) | record[at + 2];
        const std::size_t value = at + 3;
        const std::uint8_t sizeIndex = record[value] & 0x07;
        // This is the whole value size, descriptor included: 1 + 2^index for a fixed size, 2 +
        // length for a one-byte length. Example: 0x35 0x11 spans 2 + 17 = 19 bytes.
        const std::size_t length = sizeIndex < 5 ? 1 + (std::size_t{1} << sizeIndex) : 2 + record[value + 1];
        // The handle attribute is left out, since the service assigns the handle.
        if (id != 0) {
            char head[40];
            std::snprintf(head, sizeof head, "  <attribute id=\"0x%04zx\">", id);
            xml += head;
            Elements(record, value, value + length, xml);
            xml += "</attribute>\n";
        }
        at = value + length;
    }
    return xml + "</record>\n";
}

}  // namespace zorBluetooth
