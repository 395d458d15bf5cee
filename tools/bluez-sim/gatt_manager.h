#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bluez-sim/context.h"
#include "tools/bluez-sim/object_tree.h"

namespace bluezsim {

// org.bluez.GattManager1 on the adapter: programs register GATT applications, and the simulated
// devices act as their remote clients. Each application's objects are read once, when it is
// registered, as the real service does. What the clients get back (values, errors, notifications)
// is recorded as lines such as "read 2a19 by 00A050000037: 0a0b" and, when asked, printed.
class GattManager : public Interface {
public:
    GattManager(Context& context, std::string adapter_path);
    ~GattManager() override;
    GattManager(const GattManager&) = delete;
    GattManager& operator=(const GattManager&) = delete;

    const char* name() const override { return "org.bluez.GattManager1"; }
    void Properties(PropertySink&) const override {}
    bool Call(std::string_view member, sd_bus_message* call) override;

    void ClientGone(const std::string& owner);

    // The client's request to the first registered application's characteristic `uuid` (full or
    // 16-bit); false when there is no application or no such characteristic.
    bool Read(uint64_t client, std::string_view uuid, uint16_t offset);
    // A descriptor `descriptor` of the characteristic.
    bool ReadDescriptor(uint64_t client, std::string_view uuid, std::string_view descriptor);
    bool Write(uint64_t client, std::string_view uuid, std::vector<uint8_t> value, uint16_t offset, bool with_response);
    // A prepared write in pieces of the link's payload, each handed on with its offset.
    bool WriteLong(uint64_t client, std::string_view uuid, std::vector<uint8_t> value);
    // Notifications are on while any client is subscribed, as the real service turns them on and off.
    bool Subscribe(uint64_t client, std::string_view uuid, bool on);
    // The client's link ends: its subscriptions go and the device reports itself disconnected.
    void Disconnect(uint64_t client);

    bool registered() const { return !apps_.empty(); }
    const std::vector<std::string>& log() const { return log_; }
    uint64_t notifications() const { return notifications_; }

    // The link's payload a write carries, and the MTU told to the application.
    static constexpr uint16_t kMtu = 23;

private:
    struct Attribute {
        std::string path;
        std::string interface;
        std::string uuid;
        std::vector<std::string> flags;
    };
    struct App {
        std::string owner;
        std::string root;
        std::vector<Attribute> attributes;
        std::map<std::string, std::set<uint64_t>> subscribers;  // by characteristic path
        sd_bus_slot* values = nullptr;                          // its PropertiesChanged
    };
    struct Pending;

    void Register(sd_bus_message* call);
    void Unregister(sd_bus_message* call);
    static int OnObjects(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int OnValue(sd_bus_message* signal, void* userdata, sd_bus_error* error);
    static int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    const Attribute* Find(std::string_view uuid, std::string_view interface, std::string_view under = {}) const;
    // Sends one call to the application; `done` gets the reply.
    bool Send(const std::string& path, const char* interface, const char* member,
              const std::function<int(sd_bus_message*)>& append, std::function<void(sd_bus_message*)> done);
    int AppendOptions(sd_bus_message* call, uint64_t client, uint16_t offset, const char* type) const;
    void Record(std::string line);
    void Drop(App& app);

    Context& context_;
    const std::string adapter_path_;
    std::vector<App> apps_;
    std::vector<sd_bus_slot*> calls_;
    std::vector<std::string> log_;
    uint64_t notifications_ = 0;
};

}  // namespace bluezsim
