/*
 * Gives each test its own fresh temporary directory and removes it with everything in it when the
 * test ends; Write and Read take paths relative to it. The name pattern is kept short because
 * socket paths made under it must fit in 108 bytes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// A fresh directory for one test, removed with everything in it afterwards. Kept short, since a
// socket path must fit in 108 bytes.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vondrel-test-XXXXXX").string();
        // mkdtemp fills in the X's in place, which needs the writable buffer from data(); with no
        // directory there is nothing for the test to use, so the process aborts.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // Gives the owner full rights on the top folder again in case a test removed them, so
        // remove_all can enter it; both calls report errors through `ec` so the destructor never
        // throws.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // Copies are refused because each copy would remove the same directory when destroyed.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    void Write(std::string_view name, std::string_view content) const {
        // Creates the parent folders for a nested name such as "a/b/c/x"; the stream then replaces
        // any existing file.
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << content;
    }
    std::string Read(std::string_view name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        // A file that cannot be opened gives an empty string, the same as an empty file.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
};
