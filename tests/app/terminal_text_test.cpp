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

}  // namespace
}  // namespace vondrel::headless
