#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace vondrel {

enum class TextLoad { Loaded, NoXmlDocument, FileNotLoaded };

// The message to show for a failed load; empty for Loaded.
std::string_view LoadFailureText(TextLoad result);

// Texts of the current language by key. Loading a language overwrites the keys its file defines;
// keys it lacks keep the text of the language loaded before.
class TextTable {
public:
    // Far more than any language needs: a larger file is none of the program's.
    static constexpr std::size_t kMaxFileBytes = 4 << 20;

    // Reads the text file of code from the first of the folders that holds it as a regular file
    // (not a pipe, a device or a link to one) of at most kMaxFileBytes. currentLanguage() becomes code
    // whether or not the file could be read.
    TextLoad Load(std::string_view code, std::span<const std::filesystem::path> folders);

    // Empty when no loaded file defined the key.
    std::string Lookup(std::string_view key) const;
    std::string currentLanguage() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::string, std::less<>> texts_;
    std::string currentLanguage_;
};

}  // namespace vondrel
