#include "app/texts.h"

#include <system_error>

namespace vondrel {

TextTable& Texts() {
    static TextTable table;
    return table;
}

std::vector<std::filesystem::path> TextSearchPath() {
    std::vector<std::filesystem::path> folders{".", VONDREL_TEXT_DIR};
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) folders.push_back(executable.parent_path());
    return folders;
}

TextLoad LoadTexts(std::string_view code) {
    return Texts().Load(code, TextSearchPath());
}

std::string LookupText(std::string_view key) {
    return Texts().Lookup(key);
}

std::string CurrentLanguage() {
    return Texts().currentLanguage();
}

}  // namespace vondrel
