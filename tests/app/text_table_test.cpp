/*
 * Tests TextTable, which loads a language's XML text file from the first listed folder that holds
 * a regular file of at most kMaxFileBytes and adds its items' key/value pairs to the table. Each
 * Load adds to what earlier loads left, so keys missing from a later language keep their earlier
 * text. A load that fails leaves the entries as they were but still records the requested
 * language. Documents that declare a document type are refused. The last tests load the shipped
 * files for every language and the process-wide table.
 */
#include "app/text_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/languages.h"
#include "app/text_keys.h"
#include "app/texts.h"
#include "special_files.h"
#include "temp_dir.h"

namespace vondrel {
namespace {

// Every shipped language must give each of these keys a non-empty text; a new key belongs here so
// the shipped-texts test covers it.
constexpr const char* kAllKeys[] = {
    "BT_RegisteredDevice",
    "BT_IPCError",
    "BT_BTDongleError",
    "BT_DevicePowerCheck",
    "BT_RestartProgram",
    "BT_ConnectComplete",
    "BT_DisConnect",
    "BT_DontUseChargingState",
    "BT_NewVersionSelect",
    "BT_AddDevice",
    "BT_DeviceSearchSelect",
    "BT_ConnectCheck",
    "BT_SelectDevice",
    // Button captions and the status picture in words, the program's own additions.
    textkey::kButtonRegister,
    textkey::kButtonConnect,
    textkey::kButtonDisconnect,
    textkey::kButtonAdd,
    textkey::kButtonCancel,
    textkey::kStatusBatteryGood,
    textkey::kStatusBatteryMedium,
    textkey::kStatusBatteryLow,
    textkey::kStatusBatteryFull,
    textkey::kStatusBatteryMostlyFull,
    textkey::kStatusBatteryHalfFull,
    textkey::kStatusCharging,
    textkey::kStatusNoDevice,
    textkey::kStatusRecordsPerSecond,
    textkey::kStatusReaderConnected,
    textkey::kStatusNoReader,
    textkey::kStatusConnecting,
    textkey::kStatusConnected,
    textkey::kStatusConnectedBattery,
    textkey::kStatusBatteryClass,
};

// Wraps items in an XML declaration and a texts root so each test writes only its items.
std::string TextFile(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<texts>" + items + "</texts>\n";
}

class TextTableTest : public testing::Test {
protected:
    // Uses the fixture's folder list, which a test may extend before loading.
    TextLoad Load(std::string_view code) { return table.Load(code, folders); }

    TempDir dir;
    // Declared after `dir`, so `dir` is already built when its path is read here; swapping the two
    // members would read an unbuilt TempDir.
    std::vector<std::filesystem::path> folders{dir.path()};
    TextTable table;
};

TEST_F(TextTableTest, KeysALaterLanguageLacksKeepTheirEarlierText) {
    dir.Write("Vondrel_en.xml", TextFile(R"(<item key="BT_SelectDevice" value="Please select a device."/>
                                          <item key="BT_AddDevice" value="Register a new device"/>)"));
    dir.Write("Vondrel_cn.xml", TextFile(R"(<item key="BT_AddDevice" value="注册新设备"/>)"));

    // English first, then Chinese: the second load replaces only BT_AddDevice.
    ASSERT_EQ(Load("en"), TextLoad::Loaded);
    ASSERT_EQ(Load("cn"), TextLoad::Loaded);

    EXPECT_EQ(table.Lookup("BT_AddDevice"), "注册新设备");
    EXPECT_EQ(table.Lookup("BT_SelectDevice"), "Please select a device.");
    // An unknown key gives an empty string, not an error.
    EXPECT_EQ(table.Lookup("BT_Unknown"), "");
    EXPECT_EQ(table.currentLanguage(), "cn");
}

// An item counts at any depth, but only when it is unqualified and has a key. A later item with
// the same key replaces an earlier one, and a namespaced item is ignored.
TEST_F(TextTableTest, ItemsAreReadWhereverTheyStandAndTheLastOfAKeyWins) {
    dir.Write("Vondrel_en.xml", TextFile(R"(
      <item key="a" value="first"/>
      <group><deeper><item key="b" value="nested"/></deeper></group>
      <item key="a" value="second"/>
      <item value="no key"/><item key="c"/>
      <x:item xmlns:x="urn:other" key="d" value="other namespace"/>
      <item key="e" value="line&#10;break"/>
      <item key="f" value="one&amp;#10;two&amp;#10;three"/>)"));

    ASSERT_EQ(Load("en"), TextLoad::Loaded);

    EXPECT_EQ(table.Lookup("a"), "second");
    EXPECT_EQ(table.Lookup("b"), "nested");
    EXPECT_EQ(table.Lookup("c"), "");
    EXPECT_EQ(table.Lookup("d"), "");
    // The XML parser already turns the character reference into a newline.
    EXPECT_EQ(table.Lookup("e"), "line\nbreak");
    // Here the parser turns "&amp;#10;" into a literal "&#10;", and the table itself then turns
    // that text into a newline.
    EXPECT_EQ(table.Lookup("f"), "one\ntwo\nthree");
}

TEST_F(TextTableTest, AFileThatCannotBeLoadedLeavesTheTableAsItWas) {
    dir.Write("Vondrel_en.xml", TextFile(R"(<item key="BT_AddDevice" value="Register a new device"/>)"));
    // The item element is never closed, so this file is malformed.
    dir.Write("Vondrel_jp.xml", "<texts><item key=\"BT_AddDevice\" value=\"broken\"></texts>");
    ASSERT_EQ(Load("en"), TextLoad::Loaded);

    for (const char* code : {"jp", "ru"}) {  // malformed, missing
        SCOPED_TRACE(code);
        const TextLoad result = Load(code);
        EXPECT_EQ(result, TextLoad::FileNotLoaded);
        EXPECT_EQ(LoadFailureText(result), "Failed to load XML file");
        EXPECT_EQ(table.Lookup("BT_AddDevice"), "Register a new device");
        // The language still switches to the failed code even though the entries stay as they
        // were.
        EXPECT_EQ(table.currentLanguage(), code);
    }
}

// Each file is written in the encoding it declares; the table must give the value as UTF-8 equal
// to the expected text.
TEST_F(TextTableTest, ReadsTheEncodingTheFileDeclares) {
    const struct {
        const char* encoding;
        std::string bytes;
        const char* text;
    } cases[] = {
        {"GB2312", "\xd6\xd0\xce\xc4", "中文"},
        {"Shift_JIS", "\x93\xfa\x96\x7b", "日本"},
        {"EUC-KR", "\xc0\xe5\xc4\xa1", "장치"},
        {"windows-1251", "\xd0\xf3\xf1\xf1\xea\xe8\xe9", "Русский"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        dir.Write("Vondrel_en.xml", std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                                        "\"?><texts><item key=\"k\" value=\"" + c.bytes + "\"/></texts>");
        ASSERT_EQ(Load("en"), TextLoad::Loaded);
        EXPECT_EQ(table.Lookup("k"), c.text);
    }

    // UTF-16 with its byte order mark, from plain ASCII markup.
    const std::string markup = R"(<?xml version="1.0" encoding="UTF-16"?><texts><item key="k" value="utf16"/></texts>)";
    // "\xff\xfe" is the little-endian byte order mark, and each ASCII character is followed by a
    // zero byte, which is its UTF-16LE form.
    std::string utf16 = "\xff\xfe";
    for (char ch : markup)
        utf16 += std::string{ch, '\0'};
    dir.Write("Vondrel_en.xml", utf16);
    ASSERT_EQ(Load("en"), TextLoad::Loaded);
    EXPECT_EQ(table.Lookup("k"), "utf16");
}

TEST_F(TextTableTest, AnUnknownCodeReadsTheKoreanFile) {
    dir.Write("Vondrel_ko.xml", TextFile(R"(<item key="BT_AddDevice" value="새 장치 등록"/>)"));
    // A code with no language of its own falls back to the Korean file, yet currentLanguage keeps
    // the code that was asked for.
    ASSERT_EQ(Load("engl"), TextLoad::Loaded);
    EXPECT_EQ(table.Lookup("BT_AddDevice"), "새 장치 등록");
    EXPECT_EQ(table.currentLanguage(), "engl");
}

TEST_F(TextTableTest, TheFirstFolderHoldingTheFileIsUsed) {
    TempDir second;
    second.Write("Vondrel_en.xml", TextFile(R"(<item key="k" value="second"/>)"));
    folders.push_back(second.path());
    // `dir` comes first but has no file yet, so the search goes on to the second folder.
    ASSERT_EQ(Load("en"), TextLoad::Loaded);
    EXPECT_EQ(table.Lookup("k"), "second");

    dir.Write("Vondrel_en.xml", TextFile(R"(<item key="k" value="first"/>)"));
    // Once the first folder holds the file, it wins over the second.
    ASSERT_EQ(Load("en"), TextLoad::Loaded);
    EXPECT_EQ(table.Lookup("k"), "first");
}

// A special file where a text file is looked for counts as none: the next folder's file is read,
// and without one the load fails as for a missing file.
TEST_F(TextTableTest, WhatIsNoRegularFileOfAFewMegabytesIsPassedOverAsAMissingOneIs) {
    // A well-formed file one byte over the limit, most of it a comment.
    const std::string head = R"(<?xml version="1.0"?><texts><item key="k" value="first folder"/><!--)";
    const std::string tail = "--></texts>";
    // The lengths add up to kMaxFileBytes + 1, one byte over the limit, while the file stays
    // well-formed because the filler sits inside a comment.
    const std::string oversize =
        head + std::string(TextTable::kMaxFileBytes + 1 - head.size() - tail.size(), 'x') + tail;
    TempDir second;
    second.Write("Vondrel_en.xml", TextFile(R"(<item key="k" value="second folder"/>)"));
    for (const SpecialFile& special : kSpecialFiles) {
        SCOPED_TRACE(special.kind);
        TempDir first;
        special.make(first, "Vondrel_en.xml", oversize);
        // Each load builds its own table inside the task and captures the folder list by value,
        // since the thread may outlive this iteration.
        auto loads = [&](std::vector<std::filesystem::path> searched) {
            return WithinDeadline([searched] {
                TextTable table;
                const TextLoad result = table.Load("en", searched);
                return std::make_pair(result, table.Lookup("k"));
            });
        };
        const auto alone = loads({first.path()});
        ASSERT_TRUE(alone.has_value()) << "the load did not return";
        // Alone, the special file counts as missing, so the load fails.
        EXPECT_EQ(alone->first, TextLoad::FileNotLoaded);
        const auto withNext = loads({first.path(), second.path()});
        ASSERT_TRUE(withNext.has_value()) << "the load did not return";
        EXPECT_EQ(withNext->first, TextLoad::Loaded);
        EXPECT_EQ(withNext->second, "second folder");
    }

    // A file at the limit is still read.
    dir.Write("Vondrel_en.xml", head + std::string(TextTable::kMaxFileBytes - head.size() - tail.size(), 'x') + tail);
    // The same head and tail with kMaxFileBytes bytes in total must load.
    ASSERT_EQ(Load("en"), TextLoad::Loaded);
    EXPECT_EQ(table.Lookup("k"), "first folder");
}

// The text files need no document type; one that declares any is refused before anything in it
// is read: no external file, no entity (one entity referenced n times in a value would take n * n
// characters and time to read).
TEST_F(TextTableTest, ADocumentThatDeclaresADocumentTypeIsRefused) {
    // The external DTD would pull secret.txt into an entity and give `value` a default; a refused
    // document must expose neither.
    dir.Write("secret.txt", "SECRET");
    dir.Write("outside.dtd", R"(<!ENTITY % file SYSTEM "secret.txt">
<!ENTITY % define "<!ENTITY leak '%file;'>">
%define;
<!ATTLIST item value CDATA "from the dtd">)");
    const std::string chunk(4096, 'x');
    std::string references;
    for (std::size_t i = 0; i < chunk.size(); ++i)
        references += "&e;";
    const std::string cases[] = {
        R"(<!DOCTYPE texts SYSTEM "outside.dtd">
<texts><item key="k" value="[&leak;]"/></texts>)",
        "<!DOCTYPE texts [<!ENTITY e \"" + chunk + "\">]>\n<texts><item key=\"k\" value=\"" + references +
            "\"/></texts>",
        "<!DOCTYPE texts>\n<texts><item key=\"k\" value=\"plain\"/></texts>",
        "<!DOCTYPE texts []>\n<texts><item key=\"k\" value=\"plain\"/></texts>",
    };
    // Even a bare DOCTYPE or an empty internal subset is refused, so a refusal does not depend on
    // what the declaration holds.
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        dir.Write("Vondrel_en.xml", "<?xml version=\"1.0\"?>\n" + text);
        EXPECT_EQ(Load("en"), TextLoad::FileNotLoaded);
        EXPECT_TRUE(table.Lookup("k").empty());
    }

    // Without a document type, the predefined entity and character references still decode:
    // "&amp;" gives "&" and "&#65;" gives "A".
    dir.Write("Vondrel_en.xml", TextFile(R"(<item key="k" value="plain &amp; &#65;"/>)"));
    ASSERT_EQ(Load("en"), TextLoad::Loaded);
    EXPECT_EQ(table.Lookup("k"), "plain & A");
}

TEST(ShippedTextsTest, EveryLanguageLoadsAndDefinesEveryKey) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        TextTable table;
        // Each load reads the shipped files through TextSearchPath, not a temporary folder.
        ASSERT_EQ(table.Load(language.code, TextSearchPath()), TextLoad::Loaded);
        for (const char* key : kAllKeys)
            EXPECT_NE(table.Lookup(key), "") << key;
        for (const char* key :
             {textkey::kStatusRecordsPerSecond, textkey::kStatusConnectedBattery, textkey::kStatusBatteryClass})
            EXPECT_NE(table.Lookup(key).find("%1"), std::string::npos) << key;
    }
}

// LoadTexts, CurrentLanguage and LookupText work on one table shared by the whole process, which
// this test loads with English.
TEST(ShippedTextsTest, TheProcessWideTableServesEveryWindow) {
    ASSERT_EQ(LoadTexts("en"), TextLoad::Loaded);
    EXPECT_EQ(CurrentLanguage(), "en");
    EXPECT_EQ(LookupText("BT_SelectDevice"), "Please select a device.");
    EXPECT_EQ(LookupText("BT_DevicePowerCheck"),
              "Could not connect to the device.\nPlease check that the device is switched on and nearby.");
}

}  // namespace
}  // namespace vondrel
