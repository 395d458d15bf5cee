/*
 * Builds SDP service records as byte strings and answers search-attribute requests against a list
 * of them. RfcommRecord composes one record from the element helpers (Attribute, Sequence, Uuid16,
 * Text) and stores the UUIDs a search may match. AnswerSdp checks the request header and parses
 * the UUID pattern, the maximum byte count, the attribute list and the continuation state. It then
 * joins every matching record into one sequence and returns at most the maximum number of bytes
 * from the continuation offset. When bytes remain, the reply carries a 2-byte continuation holding
 * the next offset.
 */
#include "tools/bluez-sim/sdp_server.h"

#include <algorithm>

namespace bluezsim {
namespace {

constexpr uint8_t kErrorResponse = 0x01;
constexpr uint8_t kSearchAttributeRequest = 0x06;
constexpr uint8_t kSearchAttributeResponse = 0x07;
constexpr uint16_t kInvalidSyntax = 0x0003;
constexpr uint16_t kInvalidContinuation = 0x0005;

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    // Big-endian: the high byte goes first.
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    // The high 16 bits are written first, which keeps the whole value big-endian.
    Put16(out, value >> 16);
    Put16(out, value);
}

// A sequence around `body`, with the shortest length form.
std::vector<uint8_t> Sequence(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    // The descriptor byte chooses a 1-, 2- or 4-byte length field: a 200-byte body gets 0x35 0xC8,
    // and a 300-byte body gets 0x36 0x01 0x2C.
    if (body.size() < 0x100) {
        out = {0x35, static_cast<uint8_t>(body.size())};
    } else if (body.size() < 0x10000) {
        out = {0x36};
        Put16(out, static_cast<uint32_t>(body.size()));
    } else {
        out = {0x37};
        Put32(out, static_cast<uint32_t>(body.size()));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> Uuid16(uint16_t value) {
    return {0x19, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

std::vector<uint8_t> Text(const std::string& text) {
    std::vector<uint8_t> out;
    // Up to 255 bytes take a 1-byte length; longer texts take a 2-byte one.
    if (text.size() < 0x100) {
        out = {0x25, static_cast<uint8_t>(text.size())};
    } else {
        out = {0x26};
        Put16(out, static_cast<uint32_t>(text.size()));
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

void Attribute(std::vector<uint8_t>& out, uint16_t id, const std::vector<uint8_t>& value) {
    // The attribute ID is written as its own 16-bit element, directly followed by the value
    // element.
    out.push_back(0x09);
    Put16(out, id);
    out.insert(out.end(), value.begin(), value.end());
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<uint8_t> Error(uint16_t transaction, uint16_t code) {
    // The parameter length is fixed at 2, because the only parameter is the 16-bit error code.
    std::vector<uint8_t> out = {kErrorResponse};
    Put16(out, transaction);
    Put16(out, 2);
    Put16(out, code);
    return out;
}

uint32_t Be(const uint8_t* bytes, size_t width) {
    uint32_t value = 0;
    for (size_t k = 0; k < width; ++k)
        value = (value << 8) | bytes[k];
    return value;
}

// The UUIDs of a search pattern, as 128-bit values; false when it is not one.
bool Pattern(const uint8_t* bytes, size_t size, size_t& used, std::vector<std::array<uint8_t, 16>>& uuids) {
    // Only the 1-byte-length sequence form is accepted, and its length must fit within the bytes
    // given.
    if (size < 2 || bytes[0] != 0x35 || bytes[1] > size - 2) return false;
    used = 2 + bytes[1];
    for (size_t at = 2; at < used;) {
        const uint8_t descriptor = bytes[at];
        const size_t width = descriptor == 0x19 ? 2 : descriptor == 0x1A ? 4 : descriptor == 0x1C ? 16 : 0;
        // Unknown descriptors and UUIDs that would run past the sequence both reject the whole
        // pattern.
        if (width == 0 || at + 1 + width > used) return false;
        // Short UUIDs are widened into the 128-bit form that BaseUuid(0) yields, so they compare
        // equal to the values stored in records.
        std::array<uint8_t, 16> uuid = BaseUuid(0);
        if (width == 16) {
            std::copy_n(bytes + at + 1, 16, uuid.begin());
        } else {
            // A 16-bit UUID lands in bytes 2–3 and a 32-bit one in bytes 0–3; the pattern 0x35
            // 0x03 0x19 0x11 0x01 yields one UUID and sets used to 5.
            std::copy_n(bytes + at + 1, width, uuid.begin() + (4 - width));
        }
        uuids.push_back(uuid);
        at += 1 + width;
    }
    return true;
}

}  // namespace

std::array<uint8_t, 16> BaseUuid(uint16_t value) {
    return {0x00,
            0x00,
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value),
            0x00,
            0x00,
            0x10,
            0x00,
            0x80,
            0x00,
            0x00,
            0x80,
            0x5F,
            0x9B,
            0x34,
            0xFB};
}

SdpRecord RfcommRecord(uint32_t handle, const std::array<uint8_t, 16>& service_class, uint8_t channel,
                       const std::string& name, const std::string& description) {
    constexpr uint16_t kL2cap = 0x0100;
    constexpr uint16_t kRfcomm = 0x0003;
    constexpr uint16_t kPublicBrowseGroup = 0x1002;
    constexpr uint16_t kSerialPort = 0x1101;
    std::vector<uint8_t> class_element = {0x1C};
    class_element.insert(class_element.end(), service_class.begin(), service_class.end());

    std::vector<uint8_t> body;
    // Attributes are appended in ascending ID order; the handle is a 4-byte big-endian value.
    Attribute(body, 0x0000,
              {0x0A, static_cast<uint8_t>(handle >> 24), static_cast<uint8_t>(handle >> 16),
               static_cast<uint8_t>(handle >> 8), static_cast<uint8_t>(handle)});
    Attribute(body, 0x0001, Sequence(class_element));
    Attribute(body, 0x0004,
              Sequence(Join({Sequence(Uuid16(kL2cap)), Sequence(Join({Uuid16(kRfcomm), {0x08, channel}}))})));
    Attribute(body, 0x0005, Sequence(Uuid16(kPublicBrowseGroup)));
    // English, UTF-8 (MIBenum 106), texts from 0x0100.
    Attribute(body, 0x0006, Sequence({0x09, 0x65, 0x6E, 0x09, 0x00, 0x6A, 0x09, 0x01, 0x00}));
    Attribute(body, 0x0009, Sequence(Sequence(Join({Uuid16(kSerialPort), {0x09, 0x01, 0x02}}))));
    Attribute(body, 0x0100, Text(name));
    Attribute(body, 0x0101, Text(description));

    SdpRecord record;
    record.handle = handle;
    // A search pattern naming any of these UUIDs matches the record, not only the service class.
    record.uuids = {service_class, BaseUuid(kL2cap), BaseUuid(kRfcomm), BaseUuid(kPublicBrowseGroup),
                    BaseUuid(kSerialPort)};
    // The whole record is one sequence, so joining several records yields a list of sequences.
    record.bytes = Sequence(body);
    return record;
}

std::vector<uint8_t> AnswerSdp(const std::vector<SdpRecord>& records, const uint8_t* request, size_t size) {
    // Five bytes are needed for the PDU ID, transaction and parameter length; a shorter request is
    // answered with transaction 0.
    if (size < 5) return Error(0, kInvalidSyntax);
    const uint16_t transaction = static_cast<uint16_t>(Be(request + 1, 2));
    // The declared parameter length has to equal exactly what follows the header.
    if (request[0] != kSearchAttributeRequest || Be(request + 3, 2) != size - 5)
        return Error(transaction, kInvalidSyntax);
    const uint8_t* parameters = request + 5;
    const size_t left = size - 5;
    size_t used = 0;
    std::vector<std::array<uint8_t, 16>> wanted;
    // Two more bytes have to follow the pattern for the maximum attribute byte count.
    if (!Pattern(parameters, left, used, wanted) || left < used + 2) return Error(transaction, kInvalidSyntax);
    const size_t max_bytes = Be(parameters + used, 2);
    used += 2;
    // The attribute list: every attribute is sent whatever it asks for.
    if (left < used + 2 || parameters[used] != 0x35 || parameters[used + 1] > left - used - 2)
        return Error(transaction, kInvalidSyntax);
    used += 2 + parameters[used + 1];
    // Besides the continuation length byte, a maximum below 7 is refused as invalid syntax.
    if (left < used + 1 || parameters[used] > left - used - 1 || max_bytes < 7)
        return Error(transaction, kInvalidSyntax);
    const size_t state_size = parameters[used];
    // Only the empty state or a 2-byte offset written by this function is accepted.
    if (state_size != 0 && state_size != 2) return Error(transaction, kInvalidContinuation);
    const size_t offset = state_size == 2 ? Be(parameters + used + 1, 2) : 0;

    std::vector<uint8_t> matching;
    for (const SdpRecord& record : records) {
        const bool match = std::any_of(wanted.begin(), wanted.end(), [&](const auto& uuid) {
            return std::find(record.uuids.begin(), record.uuids.end(), uuid) != record.uuids.end();
        });
        // Records are joined in the order they are listed, with no duplicates because each record
        // is tested once.
        if (match) matching.insert(matching.end(), record.bytes.begin(), record.bytes.end());
    }
    const std::vector<uint8_t> lists = Sequence(matching);
    // An offset equal to the size is accepted and gives an empty slice.
    if (offset > lists.size()) return Error(transaction, kInvalidContinuation);
    // For a 300-byte list and a maximum of 128, the replies carry 128, 128 and 44 bytes, with
    // continuation offsets 128, 256 and then none.
    const size_t count = std::min(max_bytes, lists.size() - offset);

    std::vector<uint8_t> out = {kSearchAttributeResponse};
    Put16(out, transaction);
    // This is a placeholder for the parameter length, which is patched below once the body is
    // known.
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(count));
    out.insert(out.end(), lists.begin() + static_cast<std::ptrdiff_t>(offset),
               lists.begin() + static_cast<std::ptrdiff_t>(offset + count));
    if (offset + count < lists.size()) {
        out.push_back(2);
        Put16(out, static_cast<uint32_t>(offset + count));
    } else {
        out.push_back(0);
    }
    // The parameter length counts everything after the 5-byte header, including the continuation
    // state.
    const size_t parameter_length = out.size() - 5;
    out[3] = static_cast<uint8_t>(parameter_length >> 8);
    out[4] = static_cast<uint8_t>(parameter_length);
    return out;
}

}  // namespace bluezsim
