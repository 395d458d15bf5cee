#pragma once

#include <array>
#include <string_view>

#include "app/languages.h"

namespace vondrel::ui {

// The pictures of the registration dialog's Add and Cancel buttons, per language.
struct DialogButtonImages {
    std::string_view code;
    int add;
    int cancel;
};

inline constexpr std::array<DialogButtonImages, 5> kDialogButtonImages{{
    {"kr", 132, 133},
    {"en", 156, 234},
    {"cn", 169, 175},
    {"jp", 170, 176},
    {"ru", 171, 179},
}};

// The set of a language code; an unknown code has the Korean set.
inline const DialogButtonImages& DialogButtonImagesOf(std::string_view code) {
    const std::string_view known = LanguageOf(code).code;
    for (const DialogButtonImages& set : kDialogButtonImages) {
        if (set.code == known) return set;
    }
    return kDialogButtonImages[0];
}

}  // namespace vondrel::ui
