#include "app/texts.h"

#include <system_error>

namespace vondrel {

TextTable& Texts() {
    static TextTable table;
    return table;
}

std::vector<std::filesystem::path> TextSearchPath() {
    std::vector<std::filesystem::path> folders{"."};
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path programFolder = executable.parent_path();
        // Relative to the program, so that a package, an install under any prefix and the build
        // tree all find their own texts.
        folders.push_back((programFolder / VONDREL_TEXT_DIR_FROM_PROGRAM).lexically_normal());
        folders.push_back(programFolder);
    }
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
