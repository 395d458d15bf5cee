/*
 * Keeps a process-wide table of weak references by name, so a name lasts only as long as its
 * object; CreateNamed looks up or creates under the table lock, while OpenNamedEvent only looks
 * up.
 */
#include "platform/named_objects.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<std::string, std::weak_ptr<Waitable>> objects;
};

// Never destroyed, so objects may still be named while the process exits.
Table& NameTable() {
    static Table& table = *new Table;
    return table;
}

template <typename T, typename Make>
std::shared_ptr<T> CreateNamed(std::string_view name, bool& alreadyExists, Make make) {
    alreadyExists = false;
    if (name.empty()) {
        // An empty name bypasses the table entirely, so such objects can never be found or shared
        // by name.
        return make();
    }
    Table& table = NameTable();
    std::lock_guard guard(table.lock);
    auto found = table.objects.find(std::string(name));
    if (found != table.objects.end()) {
        // A live entry of another type yields null from the cast, with alreadyExists left false;
        // an expired entry falls through to creation under the same name.
        if (auto existing = found->second.lock()) {
            auto same = std::dynamic_pointer_cast<T>(existing);
            alreadyExists = same != nullptr;
            return same;
        }
    }
    // Expired entries are swept on each creation, so names of objects already gone do not pile up
    // in the map.
    std::erase_if(table.objects, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<T> created = make();
    table.objects[std::string(name)] = created;
    return created;
}

}  // namespace

std::shared_ptr<Event> CreateNamedEvent(std::string_view name, bool manualReset, bool& alreadyExists) {
    return CreateNamed<Event>(name, alreadyExists, [manualReset] { return std::make_shared<Event>(manualReset); });
}

std::shared_ptr<Event> OpenNamedEvent(std::string_view name) {
    if (name.empty()) {
        return nullptr;
    }
    Table& table = NameTable();
    std::lock_guard guard(table.lock);
    auto found = table.objects.find(std::string(name));
    return found == table.objects.end() ? nullptr : std::dynamic_pointer_cast<Event>(found->second.lock());
}

std::shared_ptr<Mutex> CreateNamedMutex(std::string_view name, bool& alreadyExists) {
    return CreateNamed<Mutex>(name, alreadyExists, [] { return Mutex::Create(); });
}

}  // namespace platform
