#pragma once

#include <cstdint>
#include <string_view>

#include "app/status_view.h"

namespace vondrel {

// The picture of a main-window button for a language code (an unknown code draws the Korean set)
// and, for Connect and Disconnect, whether the button is active. Register has one picture per
// language.
std::int32_t ButtonImage(Button button, std::string_view languageCode, bool active);

}  // namespace vondrel
