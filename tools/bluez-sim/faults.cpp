/*
 * Keeps two lists of counted rules, one for error replies and one for calls left unanswered. Each
 * rule matches a method name and any object path that begins with its prefix. Take and
 * TakeUnanswered consume one use of the first matching rule in insertion order, and a rule is
 * dropped once its count reaches zero.
 */
#include "tools/bluez-sim/faults.h"

namespace bluezsim {

// A count of zero or below adds nothing, so such a rule never fires.
void Faults::Add(std::string member, std::string path_prefix, Error error, int count) {
    if (count > 0) entries_.push_back({std::move(member), std::move(path_prefix), std::move(error), count});
}

std::optional<Error> Faults::Take(std::string_view member, std::string_view path) {
    std::optional<Entry> entry = Use(entries_, member, path);
    if (!entry) return std::nullopt;
    return std::move(entry->error);
}

void Faults::LeaveUnanswered(std::string member, std::string path_prefix, int count) {
    if (count > 0) unanswered_.push_back({std::move(member), std::move(path_prefix), {}, count});
}

bool Faults::TakeUnanswered(std::string_view member, std::string_view path) {
    return Use(unanswered_, member, path).has_value();
}

// The entry is copied before its count drops, so the caller still gets its error even when this
// use erases it.
std::optional<Faults::Entry> Faults::Use(std::vector<Entry>& entries, std::string_view member, std::string_view path) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->member != member || path.substr(0, it->path_prefix.size()) != it->path_prefix) continue;
        Entry entry = *it;
        if (--it->remaining == 0) entries.erase(it);
        return entry;
    }
    return std::nullopt;
}

}  // namespace bluezsim
