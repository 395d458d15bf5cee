/*
 * Serves every simulated object through one fallback handler on "/", with a map from object path
 * to the Interface objects there deciding which calls are answered. Dispatch routes method calls
 * to each interface's Call, handles the standard Properties methods itself and answers
 * GetManagedObjects at "/". Add and Remove keep the map up to date and, when asked and a bus is
 * attached, send InterfacesAdded or InterfacesRemoved; EmitChanged sends PropertiesChanged.
 * Properties are written through a PropertySink that takes all, some or one named property and
 * reports the names it was not given.
 */
#include "tools/bluez-sim/object_tree.h"

#include <cstring>

namespace bluezsim {
namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";

// For example, "UnknownObject" gives org.freedesktop.DBus.Error.UnknownObject.
Error DBusError(const char* name, std::string message) {
    return {std::string("org.freedesktop.DBus.Error.") + name, std::move(message)};
}

}  // namespace

// By default an interface has no methods, so Dispatch tries the next interface or replies
// UnknownMethod.
bool Interface::Call(std::string_view, sd_bus_message*) {
    return false;
}

// Existence is tested by writing the properties into a throwaway method-return through a
// one-property sink. If that message cannot be created, the property is reported as unknown.
std::optional<Error> Interface::Set(std::string_view property, sd_bus_message* value) {
    // A property that exists is read-only; any other is unknown.
    sd_bus_message* scratch = nullptr;
    bool exists = false;
    if (sd_bus_message_new(sd_bus_message_get_bus(value), &scratch, SD_BUS_MESSAGE_METHOD_RETURN) >= 0) {
        PropertySink sink = PropertySink::One(scratch, property);
        Properties(sink);
        exists = sink.Missing().empty();
        sd_bus_message_unref(scratch);
    }
    if (exists) return DBusError("PropertyReadOnly", "Property '" + std::string(property) + "' is not writable");
    return DBusError("InvalidArgs", "No such property '" + std::string(property) + "'");
}

// True only for the named member with exactly the given argument signature, so a call with the
// right name but wrong arguments is not handled.
bool Interface::Is(sd_bus_message* call, std::string_view member, std::string_view wanted, const char* signature) {
    return member == wanted && sd_bus_message_has_signature(call, signature) > 0;
}

// Re-attaching first drops any earlier registration. A fallback on "/" receives calls to "/" and
// to every path below it.
void ObjectTree::Attach(sd_bus* bus) {
    Detach();
    bus_ = bus;
    sd_bus_add_fallback(bus_, &slot_, "/", Dispatch, this);
}

void ObjectTree::Detach() {
    // sd_bus_slot_unref returns null, so slot_ is cleared; on a tree that was never attached, both
    // are already null.
    slot_ = sd_bus_slot_unref(slot_);
    bus_ = nullptr;
}

// Any interfaces already at path are replaced. The signal is sent only when announce is set and a
// bus is attached, and a failed append leaves it unsent without undoing the map change.
void ObjectTree::Add(const std::string& path, std::vector<Interface*> interfaces, bool announce) {
    auto& entry = objects_[path];
    entry = std::move(interfaces);
    if (!announce || bus_ == nullptr) return;
    sd_bus_message* signal = nullptr;
    if (sd_bus_message_new_signal(bus_, &signal, "/", kObjectManager, "InterfacesAdded") < 0) return;
    if (sd_bus_message_append_basic(signal, 'o', path.c_str()) >= 0 && AppendInterfaces(signal, entry) >= 0) {
        sd_bus_send(bus_, signal, nullptr);
    }
    sd_bus_message_unref(signal);
}

void ObjectTree::Remove(const std::string& path, bool announce) {
    const auto it = objects_.find(path);
    if (it == objects_.end()) return;
    // The interfaces are moved out before erasing so their names can still go into
    // InterfacesRemoved. An absent path does nothing and sends nothing.
    std::vector<Interface*> interfaces = std::move(it->second);
    objects_.erase(it);
    if (!announce || bus_ == nullptr) return;
    sd_bus_message* signal = nullptr;
    if (sd_bus_message_new_signal(bus_, &signal, "/", kObjectManager, "InterfacesRemoved") < 0) return;
    int r = sd_bus_message_append_basic(signal, 'o', path.c_str());
    // Each step runs only while r is non-negative, so the first failure skips the rest and the
    // signal is dropped instead of being sent half-built.
    if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "s");
    for (const Interface* interface : interfaces) {
        if (r >= 0) r = sd_bus_message_append_basic(signal, 's', interface->name());
    }
    if (r >= 0) r = sd_bus_message_close_container(signal);
    if (r >= 0) sd_bus_send(bus_, signal, nullptr);
    sd_bus_message_unref(signal);
}

void ObjectTree::EmitChanged(const std::string& path, const Interface& interface,
                             std::initializer_list<std::string_view> names) {
    // Paths no longer in the tree get no signal, so a change after Remove stays silent.
    if (bus_ == nullptr || objects_.count(path) == 0) return;
    sd_bus_message* signal = nullptr;
    if (sd_bus_message_new_signal(bus_, &signal, path.c_str(), kProperties, "PropertiesChanged") < 0) return;
    int r = sd_bus_message_append_basic(signal, 's', interface.name());
    if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "{sv}");
    // Requested names that the interface did not write are not in the changed dictionary; they go
    // into the invalidated list below.
    PropertySink sink = PropertySink::Some(signal, {names.begin(), names.size()});
    if (r >= 0) interface.Properties(sink);
    if (r >= 0) r = sink.result();
    if (r >= 0) r = sd_bus_message_close_container(signal);
    if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "s");
    for (const std::string& missing : sink.Missing()) {
        if (r >= 0) r = sd_bus_message_append_basic(signal, 's', missing.c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(signal);
    if (r >= 0) sd_bus_send(bus_, signal, nullptr);
    sd_bus_message_unref(signal);
}

// Writes a{sa{sv}}: one entry for each interface, with all of its properties. Returns the first
// negative sd-bus result, or a non-negative value on success.
int ObjectTree::AppendInterfaces(sd_bus_message* message, const std::vector<Interface*>& interfaces) {
    int r = sd_bus_message_open_container(message, 'a', "{sa{sv}}");
    for (const Interface* interface : interfaces) {
        if (r >= 0) r = sd_bus_message_open_container(message, 'e', "sa{sv}");
        if (r >= 0) r = sd_bus_message_append_basic(message, 's', interface->name());
        if (r >= 0) r = sd_bus_message_open_container(message, 'a', "{sv}");
        PropertySink sink = PropertySink::All(message);
        if (r >= 0) interface->Properties(sink);
        if (r >= 0) r = sink.result();
        if (r >= 0) r = sd_bus_message_close_container(message);
        if (r >= 0) r = sd_bus_message_close_container(message);
    }
    if (r >= 0) r = sd_bus_message_close_container(message);
    return r;
}

int ObjectTree::Dispatch(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* tree = static_cast<ObjectTree*>(userdata);
    // Signals and replies are not consumed (0), so other handlers still see them.
    if (sd_bus_message_is_method_call(message, nullptr, nullptr) <= 0) {
        return 0;
    }
    const std::string path = sd_bus_message_get_path(message);
    const char* interface_name = sd_bus_message_get_interface(message);
    const std::string_view member = sd_bus_message_get_member(message);
    const std::string_view interface = interface_name != nullptr ? interface_name : "";

    // At "/", only GetManagedObjects with no arguments is answered; anything else there returns 0
    // and is left to sd-bus.
    if (path == "/" && interface == kObjectManager) {
        if (member == "GetManagedObjects" && sd_bus_message_has_signature(message, "") > 0) {
            return tree->GetManagedObjects(message);
        }
        return 0;
    }
    const auto it = tree->objects_.find(path);
    if (it == tree->objects_.end()) {
        // Introspection, and calls to "/" itself, are left unhandled rather than answered with
        // UnknownObject.
        if (interface == kIntrospectable || path == "/") return 0;
        return ReplyError(message, DBusError("UnknownObject", "Unknown object '" + path + "'"));
    }
    if (interface == kProperties) return tree->Properties(message, member, it->second);
    // Copied: a call may remove the object it arrived on.
    const std::vector<Interface*> interfaces = it->second;
    for (Interface* candidate : interfaces) {
        // A call that names no interface is offered to each interface in turn until one handles
        // it.
        if (!interface.empty() && interface != candidate->name()) continue;
        if (candidate->Call(member, message)) return 1;
    }
    // Introspection that no interface handled is left unhandled (0) rather than refused.
    if (interface == kIntrospectable) return 0;
    return ReplyError(message,
                      DBusError("UnknownMethod", "Method \"" + std::string(member) + "\" with signature \"" +
                                                     sd_bus_message_get_signature(message, 1) + "\" on interface \"" +
                                                     std::string(interface) + "\" doesn't exist"));
}

// Builds the whole a{oa{sa{sv}}} reply from the current map. sd_bus_send with a null bus sends on
// the bus the message belongs to. Returns 1 once sent, or else the first negative sd-bus result.
int ObjectTree::GetManagedObjects(sd_bus_message* call) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{oa{sa{sv}}}");
    for (const auto& [path, interfaces] : objects_) {
        if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "oa{sa{sv}}");
        if (r >= 0) r = sd_bus_message_append_basic(reply, 'o', path.c_str());
        if (r >= 0) r = AppendInterfaces(reply, interfaces);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
}

int ObjectTree::Properties(sd_bus_message* call, std::string_view member, const std::vector<Interface*>& interfaces) {
    const char* interface_name = nullptr;
    const char* property = nullptr;
    Interface* target = nullptr;
    // Finds an interface by exact name among those at this path; nullptr when it is absent.
    const auto find = [&](const char* name) {
        for (Interface* candidate : interfaces) {
            if (std::strcmp(candidate->name(), name) == 0) return candidate;
        }
        return static_cast<Interface*>(nullptr);
    };
    if (member == "GetAll" && sd_bus_message_has_signature(call, "s") > 0) {
        // The signature was checked above, so this read meets the expected types.
        sd_bus_message_read(call, "s", &interface_name);
        if ((target = find(interface_name)) == nullptr) {
            return ReplyError(call,
                              DBusError("InvalidArgs", std::string("No such interface '") + interface_name + "'"));
        }
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
        PropertySink sink = PropertySink::All(reply);
        if (r >= 0) target->Properties(sink);
        if (r >= 0) r = sink.result();
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }
    if (member == "Get" && sd_bus_message_has_signature(call, "ss") > 0) {
        sd_bus_message_read(call, "ss", &interface_name, &property);
        if ((target = find(interface_name)) == nullptr) {
            return ReplyError(call,
                              DBusError("InvalidArgs", std::string("No such interface '") + interface_name + "'"));
        }
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(call, &reply);
        const std::string_view name = property;
        PropertySink sink = PropertySink::One(reply, name);
        if (r >= 0) target->Properties(sink);
        // A property the interface did not write does not exist, so the half-built reply is
        // dropped and InvalidArgs is sent instead.
        if (r >= 0 && !sink.Missing().empty()) {
            sd_bus_message_unref(reply);
            return ReplyError(call, DBusError("InvalidArgs", std::string("No such property '") + property + "'"));
        }
        if (r >= 0) r = sink.result();
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }
    if (member == "Set" && sd_bus_message_has_signature(call, "ssv") > 0) {
        // Only the two names are read; the variant stays unread in the message for Set to take.
        sd_bus_message_read(call, "ss", &interface_name, &property);
        if ((target = find(interface_name)) == nullptr) {
            return ReplyError(call,
                              DBusError("InvalidArgs", std::string("No such interface '") + interface_name + "'"));
        }
        if (const std::optional<Error> error = target->Set(property, call)) return ReplyError(call, *error);
        return sd_bus_reply_method_return(call, nullptr);
    }
    // Reached for any other member, or for a known member with the wrong signature.
    return ReplyError(call, DBusError("UnknownMethod", "Unknown method on " + std::string(kProperties)));
}

}  // namespace bluezsim
