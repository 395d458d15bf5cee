/*
 * Tests Printable, which makes untrusted text safe to print on a terminal. Text is kept as is,
 * while control characters, DEL, C1 controls, malformed UTF-8 and Unicode format characters are
 * shown as '?'. The first test checks hand-picked strings; the second builds every listed format
 * code point with Utf8 and checks that its neighbours in the code charts pass through unchanged.
 */
#include "app/headless/terminal_text.h"

#include <gtest/gtest.h>

namespace vondrel::headless {
namespace {

TEST(PrintableTest, KeepsTextAndShowsWhatCouldDriveTheTerminalAsQuestionMarks) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "MorvasetR37", "MorvasetR37"},
        {"Korean and Cyrillic", "등록된장치 Русский", "등록된장치 Русский"},
        {"title and clear screen", "R37\x1b]0;owned\x07\x1b[2J", "R37?]0;owned??[2J"},
        {"line breaks and delete", "a\r\nb\x7f", "a??b?"},
        {"C1 control as UTF-8 (CSI)",
         "a\xc2\x9b"
         "2J",
         "a??2J"},
        {"raw 8-bit CSI",
         "a\x9b"
         "2J",
         "a?2J"},
        {"cut sequence", "x\xe2\x82", "x??"},
        {"overlong slash", "\xc0\xaf", "??"},
        {"surrogate", "\xed\xa0\x80", "???"},
        {"embedded NUL", std::string("a\0b", 3), "a?b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Printable(c.in), c.out) << c.name;
}

// Encodes one code point in the standard UTF-8 layout, using 1 to 4 bytes depending on its range.
// For example, 0x202E takes the three-byte branch: 0xE0 | 2 = 0xE2, 0x80 | 0 = 0x80 and 0x80 |
// 0x2E = 0xAE. It does not check for surrogates or values above 0x10FFFF.
std::string Utf8(char32_t code) {
    std::string text;
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | code >> 18);
        text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text;
}

// Invisible characters that reorder or hide what a name shows become one '?' each; their visible
// neighbours in the code charts stay.
TEST(PrintableTest, ShowsEachFormatCharacterAsAQuestionMark) {
    const struct {
        char32_t first;
        char32_t last;
    } kFormat[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    // Every code point in each inclusive range is checked between two ASCII letters, so a range
    // that is handled only in part fails on its first missing code.
    for (const auto& range : kFormat) {
        for (char32_t code = range.first; code <= range.last; ++code)
            EXPECT_EQ(Printable("a" + Utf8(code) + "b"), "a?b") << std::hex << static_cast<unsigned>(code);
    }
    // Each of these lies just outside a range above, or next to one, so a range that is too wide
    // fails here.
    for (char32_t kept :
         {0x00AC, 0x00AE, 0x05F4, 0x0606, 0x200A, 0x2010, 0x2070, 0xFEFC, 0xFFFC, 0x1D172, 0x1D17B, 0xE0100}) {
        const std::string text = Utf8(kept);
        EXPECT_EQ(Printable(text), text) << std::hex << static_cast<unsigned>(kept);
    }
    // A name that would read as "MorvasetR37" on the terminal, reversed and padded invisibly.
    EXPECT_EQ(Printable("Morvaset\u202E73R\u202C\u200B"), "Morvaset?73R??");
}

}  // namespace
}  // namespace vondrel::headless
