#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bluez-sim/object_tree.h"

namespace bluezsim {

// org.bluez.ProfileManager1 on /org/bluez: the profiles clients register, and the remote side of
// their links. A registration is lost when its client leaves the bus or the service restarts.
class ProfileManager : public Interface {
public:
    struct Profile {
        std::string owner;  // the client's unique bus name
        std::string path;
        std::string uuid;  // lower case, as the client gave it
        std::string role;
        uint16_t channel = 0;
        bool require_authentication = false;
        std::string name;
        std::string record;  // the ServiceRecord option: BlueZ's record XML
    };

    explicit ProfileManager(ObjectTree& tree) : tree_(tree) {}

    const char* name() const override { return "org.bluez.ProfileManager1"; }
    void Properties(PropertySink&) const override {}
    bool Call(std::string_view member, sd_bus_message* call) override;

    const std::vector<Profile>& profiles() const { return profiles_; }
    // A remote device at `address` opens a link to the profile of `uuid`: the profile's client
    // gets one end of a socket pair through Profile1.NewConnection; the other end is returned
    // (the caller's to close), or -1 without such a profile.
    int Connect(const std::string& uuid, uint64_t address);
    void ClientGone(const std::string& owner);
    // The service forgets every registration, as when it stops.
    void Forget() { profiles_.clear(); }

private:
    ObjectTree& tree_;
    std::vector<Profile> profiles_;
};

}  // namespace bluezsim
