/*
 * Keeps a cache of the stack's D-Bus objects, keyed by object path and then interface name, fed by
 * the object manager's full listing and by the InterfacesAdded, InterfacesRemoved and
 * PropertiesChanged signals. Each feed appends what it did to changes as Added, Changed or Removed
 * entries for the caller to act on, while Get and List read the cache. lock_ guards objects_ and
 * is taken only around cache updates and reads, never while sd-bus parses a message.
 */
#include "drivers/system/bluez_objects.h"

#include "drivers/system/bluez_paths.h"

namespace zorBluetooth {

// Reads one interface array for path. A new interface is stored as read and reported Added; a
// known one has the read properties merged over its own, keeping those not mentioned, and is
// reported Changed with only the read ones. On a parse error the negative sd-bus code returns, and
// interfaces already merged stay.
int CzorBluezObjects::ReadInterfaces(sd_bus_message* message, const std::string& path, Changes& changes) {
    int r = sd_bus_message_enter_container(message, 'a', "{sa{sv}}");
    if (r < 0) return r;
    // enter_container gives 0 at the end of the array, ending the loop, and a negative value on a
    // parse error, checked after the loop.
    while ((r = sd_bus_message_enter_container(message, 'e', "sa{sv}")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read_basic(message, 's', &name)) < 0) return r;
        BusProperties properties;
        if ((r = ReadProperties(message, properties)) < 0) return r;
        if ((r = sd_bus_message_exit_container(message)) < 0) return r;
        std::lock_guard hold(lock_);
        auto& interfaces = objects_[path];
        // properties is copied into the cache here so it can still be moved into the change record
        // below.
        const auto [found, added] = interfaces.try_emplace(name, properties);
        if (!added) {
            for (auto& [key, value] : properties)
                found->second.insert_or_assign(key, value);
        }
        changes.push_back({added ? zorBluezChange::Added : zorBluezChange::Changed, path, name, std::move(properties)});
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(message);
}

// Each entry is an object path followed by the same interface array ReadInterfaces reads, so a
// full listing is merged as if every object had just been added.
int CzorBluezObjects::MergeManaged(sd_bus_message* reply, Changes& changes) {
    int r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if ((r = sd_bus_message_read_basic(reply, 'o', &path)) < 0) return r;
        if ((r = ReadInterfaces(reply, path, changes)) < 0) return r;
        if ((r = sd_bus_message_exit_container(reply)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(reply);
}

// The signal's body is the object path followed by the interface array.
int CzorBluezObjects::InterfacesAdded(sd_bus_message* signal, Changes& changes) {
    const char* path = nullptr;
    const int r = sd_bus_message_read_basic(signal, 'o', &path);
    if (r < 0) return r;
    return ReadInterfaces(signal, path, changes);
}

// Only names that were cached yield Removed entries, and an object left with no interfaces is
// dropped. The string array from sd-bus is owned here and freed element by element after the lock
// is released.
int CzorBluezObjects::InterfacesRemoved(sd_bus_message* signal, Changes& changes) {
    const char* path = nullptr;
    char** names = nullptr;
    int r = sd_bus_message_read_basic(signal, 'o', &path);
    if (r < 0) return r;
    if ((r = sd_bus_message_read_strv(signal, &names)) < 0) return r;
    {
        std::lock_guard hold(lock_);
        const auto object = objects_.find(path);
        for (char** name = names; name != nullptr && *name != nullptr; ++name) {
            if (object != objects_.end() && object->second.erase(*name) > 0)
                changes.push_back({zorBluezChange::Removed, path, *name, {}});
        }
        if (object != objects_.end() && object->second.empty()) objects_.erase(object);
    }
    for (char** name = names; name != nullptr && *name != nullptr; ++name)
        free(*name);
    free(names);
    return 0;
}

// Only interfaces already cached are updated; a signal for an unknown path or interface returns 0
// and adds no change.
int CzorBluezObjects::PropertiesChanged(sd_bus_message* signal, Changes& changes) {
    const char* name = nullptr;
    int r = sd_bus_message_read_basic(signal, 's', &name);
    if (r < 0) return r;
    BusProperties properties;
    if ((r = ReadProperties(signal, properties)) < 0) return r;
    const std::string path = sd_bus_message_get_path(signal);
    std::lock_guard hold(lock_);
    const auto object = objects_.find(path);
    if (object == objects_.end()) return 0;
    const auto interface = object->second.find(name);
    if (interface == object->second.end()) return 0;
    for (auto& [key, value] : properties)
        interface->second.insert_or_assign(key, value);
    changes.push_back({zorBluezChange::Changed, path, name, std::move(properties)});
    return 0;
}

// Every cached interface is reported Removed before the cache is emptied.
void CzorBluezObjects::Clear(Changes& changes) {
    std::lock_guard hold(lock_);
    for (auto& [path, interfaces] : objects_) {
        for (auto& [name, properties] : interfaces)
            changes.push_back({zorBluezChange::Removed, path, name, {}});
    }
    objects_.clear();
}

// Returns a copy, so the caller holds no reference into the cache once the lock is released.
std::optional<BusProperties> CzorBluezObjects::Get(const std::string& path, const std::string& interface) const {
    std::lock_guard hold(lock_);
    const auto object = objects_.find(path);
    if (object == objects_.end()) return std::nullopt;
    const auto found = object->second.find(interface);
    if (found == object->second.end()) return std::nullopt;
    return found->second;
}

// An empty parent lists every object with the interface; otherwise only paths IsUnder places below
// parent. Each entry is a copy made under the lock.
std::vector<std::pair<std::string, BusProperties>> CzorBluezObjects::List(const std::string& interface,
                                                                          const std::string& parent) const {
    std::vector<std::pair<std::string, BusProperties>> list;
    std::lock_guard hold(lock_);
    for (const auto& [path, interfaces] : objects_) {
        if (!parent.empty() && !IsUnder(path, parent)) continue;
        const auto found = interfaces.find(interface);
        if (found != interfaces.end()) list.emplace_back(path, found->second);
    }
    return list;
}

}  // namespace zorBluetooth
