#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/text_table.h"

namespace vondrel {

// The process-wide text table that every window reads.
TextTable& Texts();

// Where text files are looked for, in order: the current directory, the installed data folder
// found from the executable's folder (../share/vondrel), the folder of the executable (the build
// tree), so that a launch from any folder finds them.
std::vector<std::filesystem::path> TextSearchPath();

// Loads the texts of a language code into Texts() from the search path. A failure is to be shown
// to the user with LoadFailureText; the texts loaded before then stay.
[[nodiscard]] TextLoad LoadTexts(std::string_view code);
std::string LookupText(std::string_view key);
std::string CurrentLanguage();

}  // namespace vondrel
