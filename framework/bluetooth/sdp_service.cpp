/*
 * Turns one parsed SDP record into a service description. The class UUID comes from the service
 * class list when the record has one, else from the profile list. Name and description are decoded
 * as UTF-8 or big-endian UTF-16, as the language base list says, and cut at the first NUL.
 */
#include "framework/bluetooth/sdp_service.h"

#include <cstddef>
#include <string>

namespace zorBluetooth {

namespace {

constexpr std::uint16_t kServiceClassList = 0x0001;
constexpr std::uint16_t kProtocolDescriptorList = 0x0004;
constexpr std::uint16_t kLanguageBaseList = 0x0006;
constexpr std::uint16_t kProfileDescriptorList = 0x0009;
constexpr std::uint16_t kServiceName = 0x0100;
constexpr std::uint16_t kServiceDescription = 0x0101;
constexpr std::uint16_t kSerialPort = 0x1101;
// A name or description longer than this many UTF-16 units is not shown.
constexpr std::size_t kTextLimit = 259;

// Null both when the attribute is missing and when its value flattened to no elements.
const zorSdpElement* FirstElement(const zorSdpServiceRecord& record, std::uint16_t id) {
    const zorSdpAttribute* attribute = record.Find(id);
    return attribute != nullptr && !attribute->Elements.empty() ? &attribute->Elements.front() : nullptr;
}

std::uint16_t Be16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// What a UUID element says in 16 bits; nothing for an element too short to be one.
std::optional<std::uint16_t> Value16(const zorSdpElement& element) {
    // A 2-byte element is read whole; from 4 or 16 bytes, bytes 2 and 3 are taken, so 00 00 11 01
    // gives 0x1101.
    if (element.Data.size() == 2) return Be16(element.Data.data());
    if (element.Data.size() >= 4) return Be16(element.Data.data() + 2);
    return std::nullopt;
}

const zorSdpElement* ClassElement(const zorSdpServiceRecord& record) {
    // A present service class list wins even if it holds no elements; then no class is found and
    // the profile list is not tried.
    if (record.Find(kServiceClassList) != nullptr) return FirstElement(record, kServiceClassList);
    const zorSdpAttribute* profiles = record.Find(kProfileDescriptorList);
    if (profiles == nullptr || profiles->Elements.empty()) return nullptr;
    // The serial port profile is named by most records beside the service's own profile.
    for (const zorSdpElement& element : profiles->Elements) {
        // The first element whose 16-bit value is not the serial port's is taken, including an
        // element too short for Value16; if all of them are, the first is.
        if (Value16(element) != kSerialPort) return &element;
    }
    return &profiles->Elements.front();
}

zorCommon::zorGuid BaseUuid(std::uint16_t value) {
    // Puts the 16-bit value into the first field, so 0x1101 gives
    // 00001101-0000-1000-8000-00805F9B34FB.
    return {value, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}

std::optional<zorCommon::zorGuid> ElementUuid(const zorSdpElement& element) {
    const std::vector<std::uint8_t>& d = element.Data;
    // A 4-byte element keeps only the 16 bits Value16 reads; 1- and 8-byte elements give nothing.
    if (d.size() == 2 || d.size() == 4) return BaseUuid(*Value16(element));
    if (d.size() != 16) return std::nullopt;
    zorCommon::zorGuid uuid{};
    uuid.Data1 = (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) | (std::uint32_t{d[2]} << 8) | d[3];
    uuid.Data2 = Be16(&d[4]);
    uuid.Data3 = Be16(&d[6]);
    for (std::size_t k = 0; k < 8; ++k)
        uuid.Data4[k] = d[8 + k];
    return uuid;
}

std::uint8_t Channel(const zorSdpServiceRecord& record) {
    const zorSdpAttribute* protocols = record.Find(kProtocolDescriptorList);
    // The third leaf's first byte is the channel, so leaves L2CAP UUID, RFCOMM UUID, uint8 3 give
    // 3; fewer than three leaves, or an empty third, give 0.
    if (protocols == nullptr || protocols->Elements.size() <= 2) return 0;
    const std::vector<std::uint8_t>& data = protocols->Elements[2].Data;
    return data.empty() ? 0 : data.front();
}

bool TextsAreUtf8(const zorSdpServiceRecord& record) {
    const zorSdpAttribute* languages = record.Find(kLanguageBaseList);
    // No language base list, or fewer than two leaves, means UTF-8. Otherwise the second leaf must
    // start with 0x00 0x6A for UTF-8, and anything else means UTF-16.
    if (languages == nullptr || languages->Elements.size() < 2) return true;
    const std::vector<std::uint8_t>& encoding = languages->Elements[1].Data;
    return encoding.size() >= 2 && encoding[0] == 0x00 && encoding[1] == 0x6A;
}

void AppendUtf8(std::string& text, char32_t c) {
    // Uses one to four bytes by range, so U+00E9 gives C3 A9; callers never pass more than
    // 0x10FFFF.
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes UTF-8 strictly (no overlong forms, no surrogates); the UTF-16 length decides the fit.
std::string Utf8Text(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    std::size_t units = 0;
    for (std::size_t k = 0; k < size;) {
        const std::uint8_t lead = bytes[k];
        std::size_t extra = 0;
        char32_t c = 0;
        char32_t lowest = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, lowest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, lowest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, lowest = 0x10000;
        } else {
            return {};
        }
        if (extra > size - k - 1) return {};
        for (std::size_t n = 1; n <= extra; ++n) {
            if ((bytes[k + n] & 0xC0) != 0x80) return {};
            c = (c << 6) | (bytes[k + n] & 0x3F);
        }
        // Overlong forms fail here: C0 80 decodes to 0, below the two-byte floor 0x80. Every
        // failure empties the whole text, not just the bad part.
        if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
        // Counted in UTF-16 units so both decoders share the limit; a code point above 0xFFFF
        // counts 2.
        units += c >= 0x10000 ? 2 : 1;
        if (units > kTextLimit) return {};
        AppendUtf8(text, c);
        k += extra + 1;
    }
    return text;
}

// Big-endian 16-bit characters; an odd last byte is no character.
std::string Utf16Text(const std::uint8_t* bytes, std::size_t size) {
    const std::size_t units = size / 2;
    if (units > kTextLimit) return {};
    std::string text;
    for (std::size_t k = 0; k < units; ++k) {
        char32_t c = Be16(bytes + 2 * k);
        // A high surrogate joins the next unit, so D83D DE00 gives U+1F600; an unpaired surrogate,
        // high or low, empties the text.
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
            const char32_t low = Be16(bytes + 2 * (k + 1));
            if (low < 0xDC00 || low > 0xDFFF) return {};
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++k;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return {};
        }
        AppendUtf8(text, c);
    }
    return text;
}

// Many records end their texts with a NUL, which is not part of the text.
std::string Text(const zorSdpServiceRecord& record, std::uint16_t id, bool utf8) {
    const zorSdpElement* element = FirstElement(record, id);
    if (element == nullptr) return {};
    std::string text = utf8 ? Utf8Text(element->Data.data(), element->Data.size())
                            : Utf16Text(element->Data.data(), element->Data.size());
    // Everything from the first NUL on is dropped; an empty decode stays empty.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

}  // namespace

std::optional<zorBluetoothService> SdpRecordToService(const zorSdpServiceRecord& record) {
    const zorSdpElement* classElement = ClassElement(record);
    if (classElement == nullptr) return std::nullopt;
    const std::optional<zorCommon::zorGuid> uuid = ElementUuid(*classElement);
    if (!uuid) return std::nullopt;
    const bool utf8 = TextsAreUtf8(record);
    return zorBluetoothService{record.Handle, *uuid, Channel(record), Text(record, kServiceName, utf8),
                               Text(record, kServiceDescription, utf8)};
}

}  // namespace zorBluetooth
