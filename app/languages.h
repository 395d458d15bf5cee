#pragma once

#include <array>
#include <string_view>

namespace vondrel {

struct Language {
    std::string_view code;      // as kept in "language.txt"
    std::string_view textFile;  // its text file
    std::string_view name;      // how the language choice names it
    std::string_view isoCode;   // ISO 639-1, as a user may know it instead
};

inline constexpr std::array<Language, 5> kLanguages{{
    {"kr", "Vondrel_ko.xml", "한국어", "ko"},
    {"en", "Vondrel_en.xml", "english", "en"},
    {"cn", "Vondrel_cn.xml", "中文", "zh"},
    {"jp", "Vondrel_jp.xml", "日本語", "ja"},
    {"ru", "Vondrel_ru.xml", "Русский", "ru"},
}};

// The language of a code; any code that is none of the five stands for Korean.
const Language& LanguageOf(std::string_view code);
// The language of one of the program's own codes or of an ISO 639-1 code; null for any other.
const Language* FindLanguage(std::string_view code);

}  // namespace vondrel
