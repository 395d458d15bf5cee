/*
 * Tests platform::DynamicLibrary: loading from a chosen folder before the system loader, symbol
 * lookup before and after unloading, and reading a library folder from an environment variable.
 * The fixture makes a temporary folder holding a symlink named vendor.dll to the C library, so a
 * load under that name can only succeed through the folder.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The C library's own file, reachable under another name only through a private folder.
class DynamicLibraryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vondrel-dl-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        folder_ = tmpl;
        Dl_info info{};
        // dladdr on strlen gives the file the C library was loaded from, which becomes the
        // symlink's target.
        ASSERT_NE(dladdr(reinterpret_cast<void*>(&strlen), &info), 0);
        fs::create_symlink(info.dli_fname, folder_ / "vendor.dll");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_F(DynamicLibraryFolder, FolderIsSearchedBeforeTheLoader) {
    platform::DynamicLibrary library;
    // With no folder only the loader searches, and it has no vendor.dll; Symbol on an unloaded
    // library returns null.
    EXPECT_FALSE(library.Load("vendor.dll"));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Symbol("strlen"), nullptr);

    ASSERT_TRUE(library.Load("vendor.dll", folder_));
    EXPECT_NE(library.Symbol("strlen"), nullptr);
    EXPECT_EQ(library.Symbol("no_such_entry_point"), nullptr);

    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Symbol("strlen"), nullptr);
}

TEST_F(DynamicLibraryFolder, LoaderSearchesWhenTheFolderLacksTheLibrary) {
    platform::DynamicLibrary library;
    // libc.so.6 is not in the folder, so success shows the loader is still tried; absent.dll is in
    // neither place.
    EXPECT_TRUE(library.Load("libc.so.6", folder_));
    EXPECT_FALSE(platform::DynamicLibrary().Load("absent.dll", folder_));
}

TEST(LibraryFolderFromEnvironment, OnlyAnAbsoluteFolderCounts) {
    const char* name = "VONDREL_TEST_LIBRARY_FOLDER";
    // Unset and relative values both give an empty path; the variable is unset again at the end.
    unsetenv(name);
    EXPECT_TRUE(platform::LibraryFolderFromEnvironment(name).empty());
    setenv(name, "relative/folder", 1);
    EXPECT_TRUE(platform::LibraryFolderFromEnvironment(name).empty());
    setenv(name, "/opt/vendor/lib", 1);
    EXPECT_EQ(platform::LibraryFolderFromEnvironment(name), fs::path("/opt/vendor/lib"));
    unsetenv(name);
}

}  // namespace
