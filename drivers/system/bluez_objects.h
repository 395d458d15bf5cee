#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <systemd/sd-bus.h>

#include "drivers/system/bus_value.h"

namespace zorBluetooth {

inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";
inline constexpr const char* kDescriptorInterface = "org.bluez.GattDescriptor1";

// What one signal or reply changed in the copy.
struct zorBluezChange {
    enum Kind { Added, Removed, Changed };
    Kind What;
    std::string Path;
    std::string Interface;
    BusProperties Properties;  // Added: all of them; Changed: those that changed
};

// The driver's copy of the stack's object tree, kept by the bus thread from GetManagedObjects
// and the object manager's and properties' signals. Merging is idempotent: an interface added
// twice, or removed when absent, changes nothing beyond the properties it carries. Any thread
// may read.
class CzorBluezObjects {
public:
    using Changes = std::vector<zorBluezChange>;

    // Bus thread. Each appends what it changed; negative errno on a malformed message.
    int MergeManaged(sd_bus_message* reply, Changes& changes);
    int InterfacesAdded(sd_bus_message* signal, Changes& changes);
    int InterfacesRemoved(sd_bus_message* signal, Changes& changes);
    int PropertiesChanged(sd_bus_message* signal, Changes& changes);
    void Clear(Changes& changes);

    std::optional<BusProperties> Get(const std::string& path, const std::string& interface) const;
    // Objects with `interface`, in path order; only those under `parent` unless it is empty.
    std::vector<std::pair<std::string, BusProperties>> List(const std::string& interface,
                                                            const std::string& parent = {}) const;

private:
    int ReadInterfaces(sd_bus_message* message, const std::string& path, Changes& changes);

    mutable std::mutex lock_;
    std::map<std::string, std::map<std::string, BusProperties>> objects_;
};

}  // namespace zorBluetooth
