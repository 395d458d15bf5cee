/*
 * Looks up a main-window button's image number in a five-row table keyed by language code, with
 * separate active and inactive pictures for Connect and Disconnect.
 */
#include "app/button_images.h"

#include <array>

#include "app/languages.h"

namespace vondrel {

namespace {

struct ButtonSet {
    std::string_view code;
    std::int32_t registerImage;
    std::int32_t connectActive;
    std::int32_t connectInactive;
    std::int32_t disconnectActive;
    std::int32_t disconnectInactive;
};

constexpr std::array<ButtonSet, 5> kButtonSets{{
    {"kr", 135, 134, 199, 231, 227},
    {"en", 212, 213, 203, 229, 225},
    {"cn", 148, 215, 200, 223, 224},
    {"jp", 172, 180, 201, 230, 226},
    {"ru", 173, 181, 202, 232, 228},
}};

}  // namespace

std::int32_t ButtonImage(Button button, std::string_view languageCode, bool active) {
    const std::string_view code = LanguageOf(languageCode).code;
    // Stays on the first row, the "kr" set, when the code from LanguageOf matches no row.
    const ButtonSet* set = &kButtonSets[0];
    for (const ButtonSet& candidate : kButtonSets) {
        if (candidate.code == code) set = &candidate;
    }
    switch (button) {
    case Button::Register:
        return set->registerImage;
    case Button::Connect:
        return active ? set->connectActive : set->connectInactive;
    case Button::Disconnect:
        return active ? set->disconnectActive : set->disconnectInactive;
    }
    // Reached only for a Button value outside the three cases, and gives that set's Register
    // image.
    return set->registerImage;
}

}  // namespace vondrel
