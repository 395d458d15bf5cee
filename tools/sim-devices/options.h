#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

// What the simulators' command lines share.
namespace simdevices {

// The whole of `text` as a number.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// --models: r37, r31 or both, in either order.
inline bool ParseModels(std::string_view value, bool& r37, bool& r31) {
    const bool both = value == "r37,r31" || value == "r31,r37";
    r37 = both || value == "r37";
    r31 = both || value == "r31";
    return r37 || r31;
}

// Notifications a second, 0 (none) to a million.
inline bool ParseRate(std::string_view value, double& rate) {
    return ParseNumber(value, rate) && rate >= 0 && rate <= 1e6;
}

}  // namespace simdevices
