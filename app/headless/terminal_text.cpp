#include "app/headless/terminal_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vondrel::headless {
namespace {

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};

// Unicode's format characters (general category Cf, Unicode 15): invisible, yet they reorder the
// text around them (bidirectional overrides and isolates), hide it (zero-width characters) or
// join it to the next; a name made of them would not read as what it is.
constexpr CodeRange kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool IsFormatCharacter(std::uint32_t code) {
    const auto* range = std::lower_bound(std::begin(kFormatCharacters), std::end(kFormatCharacters), code,
                                         [](const CodeRange& r, std::uint32_t c) { return r.last < c; });
    return range != std::end(kFormatCharacters) && range->first <= code;
}

struct Sequence {
    std::size_t length = 0;  // 0: none
    std::uint32_t code = 0;
};

// The well-formed UTF-8 sequence of more than one byte at the start of `text`, if there is one.
Sequence MultiByteSequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        code = code << 6 | (byte(i) & 0x3Fu);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool c1Control = code >= 0x80 && code <= 0x9F;
    if (overlong || surrogate || c1Control || code > 0x10FFFF) return {};
    return {length, code};
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<std::uint8_t>(text[0]);
        std::size_t length = 1;
        bool printable = byte >= 0x20 && byte < 0x7F;
        if (byte >= 0x80) {
            const Sequence sequence = MultiByteSequence(text);
            if (sequence.length != 0) length = sequence.length;
            printable = sequence.length != 0 && !IsFormatCharacter(sequence.code);
        }
        if (printable) {
            shown.append(text.substr(0, length));
        } else {
            shown += '?';
        }
        text.remove_prefix(length);
    }
    return shown;
}

}  // namespace vondrel::headless
