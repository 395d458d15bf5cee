#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bluez-sim/errors.h"

namespace bluezsim {

// Errors that the next calls of a method get instead of their answer, and calls never answered.
class Faults {
public:
    // `count` calls of `member` on objects whose path starts with `path_prefix`.
    void Add(std::string member, std::string path_prefix, Error error, int count);
    std::optional<Error> Take(std::string_view member, std::string_view path);
    void LeaveUnanswered(std::string member, std::string path_prefix, int count);
    bool TakeUnanswered(std::string_view member, std::string_view path);

private:
    struct Entry {
        std::string member;
        std::string path_prefix;
        Error error;
        int remaining;
    };
    // The entry for this call, used once more; empty when none is left.
    static std::optional<Entry> Use(std::vector<Entry>& entries, std::string_view member, std::string_view path);

    std::vector<Entry> entries_;
    std::vector<Entry> unanswered_;
};

}  // namespace bluezsim
