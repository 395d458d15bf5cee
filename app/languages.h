#pragma once

#include <array>
#include <string_view>

namespace vondrel {

struct Language {
    std::string_view code;      // as kept in "language.txt"
    std::string_view textFile;  // its text file
    std::string_view name;      // how the language choice names it
};

inline constexpr std::array<Language, 5> kLanguages{{
    {"kr", "Vondrel_ko.xml", "한국어"},
    {"en", "Vondrel_en.xml", "english"},
    {"cn", "Vondrel_cn.xml", "中文"},
    {"jp", "Vondrel_jp.xml", "日本語"},
    {"ru", "Vondrel_ru.xml", "Русский"},
}};

// The language of a code; any code that is none of the five stands for Korean.
const Language& LanguageOf(std::string_view code);

}  // namespace vondrel
