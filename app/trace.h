#pragma once

#include <charconv>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace vondrel {

// Diagnostic output on stdout, flushed at once so that it survives a crash.
void TraceText(std::string_view text);
void TraceLine(std::string_view line);

// Where a component sends its trace lines; TraceLine unless a test listens in.
using TraceSink = std::function<void(std::string_view line)>;

// Joins text pieces and numbers (in decimal; a bool as 1 or 0) into one trace line.
template <typename... Pieces>
std::string TraceJoin(const Pieces&... pieces) {
    std::string line;
    auto append = [&line](const auto& piece) {
        using T = std::decay_t<decltype(piece)>;
        if constexpr (std::is_same_v<T, bool>) {
            line += piece ? '1' : '0';
        } else if constexpr (std::is_integral_v<T>) {
            char digits[24];
            line.append(digits, std::to_chars(digits, digits + sizeof(digits), piece).ptr);
        } else {
            line += std::string_view(piece);
        }
    };
    (append(pieces), ...);
    return line;
}

}  // namespace vondrel
