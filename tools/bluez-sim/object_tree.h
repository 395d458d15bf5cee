#pragma once

#include <systemd/sd-bus.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bluez-sim/errors.h"
#include "tools/bluez-sim/pending_call.h"
#include "tools/bluez-sim/property_sink.h"

namespace bluezsim {

// One D-Bus interface of an exported object.
class Interface {
public:
    virtual ~Interface() = default;
    virtual const char* name() const = 0;
    virtual void Properties(PropertySink& sink) const = 0;
    // Answers a method call (now or later); false when the interface has no such method with
    // the call's signature.
    virtual bool Call(std::string_view member, sd_bus_message* call);
    // Sets a property from the variant the message is at; no error: done.
    virtual std::optional<Error> Set(std::string_view property, sd_bus_message* value);

protected:
    static bool Is(sd_bus_message* call, std::string_view member, std::string_view wanted, const char* signature);
};

// Every object the service exports, with the ObjectManager on "/" and the Properties interface,
// dispatched by hand so that absent properties stay absent, as in BlueZ.
class ObjectTree {
public:
    // Installs the dispatch on a new bus connection; the objects stay.
    void Attach(sd_bus* bus);
    void Detach();
    sd_bus* bus() const { return bus_; }

    // Exports an object; announce: emit InterfacesAdded.
    void Add(const std::string& path, std::vector<Interface*> interfaces, bool announce = true);
    void Remove(const std::string& path, bool announce = true);
    // Forgets every object without a signal, as when the service dies.
    void Clear() { objects_.clear(); }
    bool Has(const std::string& path) const { return objects_.count(path) != 0; }

    void EmitChanged(const std::string& path, const Interface& interface,
                     std::initializer_list<std::string_view> names);

private:
    static int Dispatch(sd_bus_message* message, void* userdata, sd_bus_error* error);
    int GetManagedObjects(sd_bus_message* call);
    int Properties(sd_bus_message* call, std::string_view member, const std::vector<Interface*>& interfaces);
    static int AppendInterfaces(sd_bus_message* message, const std::vector<Interface*>& interfaces);

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::map<std::string, std::vector<Interface*>> objects_;
};

}  // namespace bluezsim
