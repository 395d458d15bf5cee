/*
 * Both lookups scan kLanguages in order and return the first entry that matches, pointing into the
 * constexpr table itself.
 */
#include "app/languages.h"

namespace vondrel {

const Language& LanguageOf(std::string_view code) {
    for (const Language& language : kLanguages) {
        if (language.code == code) return language;
    }
    // Falls back to the first entry, "kr", so an unknown saved code still yields a language.
    return kLanguages[0];
}

const Language* FindLanguage(std::string_view code) {
    for (const Language& language : kLanguages) {
        if (language.code == code || language.isoCode == code) return &language;
    }
    return nullptr;
}

}  // namespace vondrel
