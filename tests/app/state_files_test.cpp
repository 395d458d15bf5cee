/*
 * Tests StateFiles, which keeps the registered device (an address and a name), the chosen language
 * and a battery class as small text files in one folder. Each save creates any missing folders and
 * writes through a temporary sibling, so a save that fails leaves the old content readable. Each
 * read gives nothing for a missing file and for anything that is not a regular file within
 * kMaxFileBytes. Present files are parsed leniently: numbers stop at their first non-digit, and
 * each line is cut to its own limit. DefaultFolder derives the folder from XDG_DATA_HOME or HOME.
 */
#include "app/state_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scoped_env.h"
#include "special_files.h"
#include "temp_dir.h"

namespace vondrel {
namespace {

TEST(StateFilesTest, RegistrationRoundTripsInTheDocumentedFormat) {
    TempDir dir;
    std::vector<std::string> trace;
    // The three nested folders do not exist yet, so this save also checks that SaveRegistration
    // creates every missing level, not just the last one.
    const StateFiles files(dir / "Morvaset/BT/Vondrel",  // no level exists yet
                           [&trace](std::string_view line) { trace.emplace_back(line); });

    // Only the address reaches the trace callback, as one line in the form "save_address :
    // <address>"; the device name is written to the file but not traced.
    ASSERT_TRUE(files.SaveRegistration({113780617491u, "MorvasetR31"}));
    EXPECT_EQ(trace, std::vector<std::string>{"save_address : 113780617491"});

    EXPECT_EQ(dir.Read("Morvaset/BT/Vondrel/address.txt"), "113780617491\nMorvasetR31\n");
    const auto read = files.ReadRegistration();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->address, 113780617491u);
    EXPECT_EQ(read->deviceName, "MorvasetR31");
}

TEST(StateFilesTest, EverySaveCreatesTheMissingFolders) {
    TempDir dir;
    const StateFiles files(dir / "a/b/c");

    // A language chosen before any registration is kept.
    ASSERT_TRUE(files.SaveLanguage("en"));
    ASSERT_TRUE(files.SaveBatteryClass(3));

    EXPECT_EQ(dir.Read("a/b/c/language.txt"), "en\n");
    EXPECT_EQ(dir.Read("a/b/c/batteryState.txt"), "3\n");
    EXPECT_EQ(files.ReadLanguage(), "en");
    EXPECT_EQ(files.ReadBatteryClass(), 3);
}

TEST(StateFilesTest, MissingFilesReadAsAbsent) {
    TempDir dir;
    const StateFiles files(dir.path());
    // A missing file makes each reader return an empty result rather than a zero or empty value;
    // files that exist but hold nothing parse to zero or "" instead.
    EXPECT_FALSE(files.ReadRegistration());
    EXPECT_FALSE(files.ReadBatteryClass());
    EXPECT_FALSE(files.ReadLanguage());
}

// The folder is the user's, but what stands in it need not be what the program wrote there.
TEST(StateFilesTest, WhatIsNoRegularFileOfAFewKilobytesReadsAsMissing) {
    const std::string kept = "1\nMorvasetR37\n";
    // The string is padded with 'x' up to kMaxFileBytes + 1 bytes, so it is one byte over the
    // limit while still beginning with a valid address line and name line.
    const std::string oversize = kept + std::string(StateFiles::kMaxFileBytes + 1 - kept.size(), 'x');
    for (const SpecialFile& special : kSpecialFiles) {
        SCOPED_TRACE(special.kind);
        TempDir dir;
        for (const char* name : {"address.txt", "batteryState.txt", "language.txt"})
            special.make(dir, name, oversize);
        const StateFiles files(dir.path());
        // The lambda copies `files` into itself because WithinDeadline may leave its thread
        // running past the test; a reference to this stack frame could dangle.
        const auto read = WithinDeadline(
            [files] { return !files.ReadRegistration() && !files.ReadBatteryClass() && !files.ReadLanguage(); });
        ASSERT_TRUE(read.has_value()) << "a read did not return";
        EXPECT_TRUE(*read);
    }

    // A file at the limit is still read, and so is a link to a plain file.
    TempDir dir;
    // The first kMaxFileBytes bytes make a file exactly at the limit; its second line still ends
    // in a newline, so the name parses with no filler in it.
    dir.Write("address.txt", oversize.substr(0, StateFiles::kMaxFileBytes));
    const auto read = StateFiles(dir.path()).ReadRegistration();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->deviceName, "MorvasetR37");
    dir.Write("kept-elsewhere", "en\n");
    // The link makes language.txt a symlink to a regular file, which must be followed and read,
    // unlike the link to a device above.
    std::filesystem::create_symlink(dir / "kept-elsewhere", dir / "language.txt");
    EXPECT_EQ(StateFiles(dir.path()).ReadLanguage(), "en");
}

struct AddressCase {
    const char* content;
    std::uint64_t address;
    std::string name;
};

class AddressFileTest : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressFileTest, ReadsWithinItsLimits) {
    TempDir dir;
    dir.Write("address.txt", GetParam().content);
    const auto read = StateFiles(dir.path()).ReadRegistration();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->address, GetParam().address);
    EXPECT_EQ(read->deviceName, GetParam().name);
}

// The cases show how the address line parses: leading spaces are skipped and parsing stops at the
// first non-digit ("  42abc" gives 42); a line with no leading digit, including "-5", gives 0; CR
// before LF is dropped; a missing second line gives an empty name; and an empty file still reads
// as a registration with address 0.
INSTANTIATE_TEST_SUITE_P(Lines, AddressFileTest,
                         testing::Values(AddressCase{"0\nMorvasetR37\n", 0,
                                                     "MorvasetR37"},  // no device, name still read
                                         AddressCase{"  42abc\nX\n", 42, "X"}, AddressCase{"abc\nX\n", 0, "X"},
                                         AddressCase{"-5\nX\n", 0, "X"},
                                         // Only 15 characters of the number count; the rest of its line is skipped.
                                         AddressCase{"1234567890123456789\nX\n", 123456789012345u, "X"},
                                         AddressCase{"113780617491\r\nMorvasetR31\r\n", 113780617491u, "MorvasetR31"},
                                         AddressCase{"7", 7, ""}, AddressCase{"", 0, ""}));

TEST(StateFilesTest, LongNamesAreCutAt127BytesWithoutSplittingACharacter) {
    TempDir dir;
    const std::string ascii(200, 'n');
    dir.Write("address.txt", "1\n" + ascii + "\n");
    // 200 ASCII bytes are cut to the 127-byte limit.
    EXPECT_EQ(StateFiles(dir.path()).ReadRegistration()->deviceName, std::string(127, 'n'));

    // 126 bytes, then a three-byte character that would straddle the limit.
    dir.Write("address.txt", "1\n" + std::string(126, 'n') + "장치\n");
    // 126 + 3 = 129 bytes would pass 127, so the whole character is dropped and the name ends
    // after the 126 ASCII bytes.
    EXPECT_EQ(StateFiles(dir.path()).ReadRegistration()->deviceName, std::string(126, 'n'));
}

TEST(StateFilesTest, LanguageAndBatteryLinesAreCutToTheirLimits) {
    TempDir dir;
    const StateFiles files(dir.path());
    dir.Write("language.txt", "english\n");
    // The language line keeps at most four bytes, so "english" becomes "engl".
    EXPECT_EQ(files.ReadLanguage(), "engl");
    dir.Write("batteryState.txt", "1234567890123\n");
    // Only nine digits of the battery line count: "1234567890123" gives 123456789.
    EXPECT_EQ(files.ReadBatteryClass(), 123456789);
    dir.Write("batteryState.txt", "x\n");
    // A present line that does not start with a digit reads as class 0, not as absent.
    EXPECT_EQ(files.ReadBatteryClass(), 0);
}

TEST(StateFilesTest, DeleteReportsWhetherTheRegistrationWasRemoved) {
    TempDir dir;
    const StateFiles files(dir.path());
    ASSERT_TRUE(files.SaveRegistration({1, "MorvasetR37"}));
    EXPECT_TRUE(files.DeleteRegistration());
    EXPECT_FALSE(files.ReadRegistration());
    // A second delete has no file to remove, so it reports false.
    EXPECT_FALSE(files.DeleteRegistration());
}

TEST(StateFilesTest, AFailedSaveLeavesTheOldFile) {
    TempDir dir;
    const StateFiles files(dir.path());
    ASSERT_TRUE(files.SaveLanguage("jp"));
    // A folder standing at the temporary path makes writing the new content fail, so the save
    // fails before the old language.txt is replaced.
    std::filesystem::create_directory(dir / "language.txt.tmp");  // the new content cannot be written

    EXPECT_FALSE(files.SaveLanguage("ru"));
    EXPECT_EQ(files.ReadLanguage(), "jp");
}

TEST(StateFilesTest, DefaultFolderFollowsTheDataHome) {
    {
        // An absolute XDG_DATA_HOME is used as is, with the program's subfolder path appended.
        ScopedEnv data("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(StateFiles::DefaultFolder(), "/data/home/Morvaset/BT/Vondrel");
    }
    ScopedEnv home("HOME", "/home/someone");
    // Null, empty and relative values of XDG_DATA_HOME are all passed over in favour of
    // HOME/.local/share.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/path"}) {
        ScopedEnv data("XDG_DATA_HOME", ignored);
        EXPECT_EQ(StateFiles::DefaultFolder(), "/home/someone/.local/share/Morvaset/BT/Vondrel");
    }
}

}  // namespace
}  // namespace vondrel
