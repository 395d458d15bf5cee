#include "tools/bluez-sim/faults.h"

namespace bluezsim {

void Faults::Add(std::string member, std::string path_prefix, Error error, int count) {
    if (count > 0) entries_.push_back({std::move(member), std::move(path_prefix), std::move(error), count});
}

std::optional<Error> Faults::Take(std::string_view member, std::string_view path) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->member != member || path.substr(0, it->path_prefix.size()) != it->path_prefix) continue;
        Error error = it->error;
        if (--it->remaining == 0) entries_.erase(it);
        return error;
    }
    return std::nullopt;
}

}  // namespace bluezsim
