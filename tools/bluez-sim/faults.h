#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bluez-sim/errors.h"

namespace bluezsim {

// Errors that the next calls of a method get instead of their answer.
class Faults {
public:
    // `count` calls of `member` on objects whose path starts with `path_prefix`.
    void Add(std::string member, std::string path_prefix, Error error, int count);
    std::optional<Error> Take(std::string_view member, std::string_view path);

private:
    struct Entry {
        std::string member;
        std::string path_prefix;
        Error error;
        int remaining;
    };
    std::vector<Entry> entries_;
};

}  // namespace bluezsim
