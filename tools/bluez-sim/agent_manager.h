#pragma once

#include <string>
#include <vector>

#include "tools/bluez-sim/object_tree.h"

namespace bluezsim {

// org.bluez.AgentManager1 on /org/bluez: the agents that clients register for pairing questions.
class AgentManager : public Interface {
public:
    struct Agent {
        std::string owner;  // the client's unique bus name
        std::string path;
        std::string capability;
    };

    explicit AgentManager(ObjectTree& tree) : tree_(tree) {}

    const char* name() const override { return "org.bluez.AgentManager1"; }
    void Properties(PropertySink&) const override {}
    bool Call(std::string_view member, sd_bus_message* call) override;

    // The agent that answers a pairing `caller` started: its own, else the default one.
    const Agent* ForPairing(const std::string& caller) const;
    // The default agent; null without one.
    const Agent* Default() const { return ForPairing(default_owner_); }
    // A client left the bus: its agent goes, without Release.
    void ClientGone(const std::string& owner);
    // The service lets go of every agent, telling each with Release.
    void ReleaseAll();

private:
    void Release(const Agent& agent);
    std::vector<Agent>::iterator Find(const std::string& owner);

    ObjectTree& tree_;
    std::vector<Agent> agents_;
    std::string default_owner_;
};

}  // namespace bluezsim
