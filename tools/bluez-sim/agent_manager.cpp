/*
 * Keeps the registered pairing agents, at most one per client unique name, and records which
 * client's agent is the default. Register and unregister calls are matched to the sending client.
 * An agent is sent Release when it is unregistered or when all agents are let go, but not when its
 * client has left the bus.
 */
#include "tools/bluez-sim/agent_manager.h"

#include <algorithm>
#include <array>

#include "tools/bluez-sim/pending_call.h"

namespace bluezsim {
namespace {

bool ValidCapability(std::string_view capability) {
    // The empty string is accepted along with the five named capabilities.
    static constexpr std::array<std::string_view, 6> kKnown = {
        "", "DisplayOnly", "DisplayYesNo", "KeyboardOnly", "NoInputNoOutput", "KeyboardDisplay"};
    return std::find(kKnown.begin(), kKnown.end(), capability) != kKnown.end();
}

}  // namespace

std::vector<AgentManager::Agent>::iterator AgentManager::Find(const std::string& owner) {
    return std::find_if(agents_.begin(), agents_.end(), [&](const Agent& agent) { return agent.owner == owner; });
}

bool AgentManager::Call(std::string_view member, sd_bus_message* call) {
    const std::string sender = sd_bus_message_get_sender(call);
    const char* path = nullptr;
    if (Is(call, member, "RegisterAgent", "os")) {
        const char* capability = nullptr;
        sd_bus_message_read(call, "os", &path, &capability);
        if (!ValidCapability(capability)) {
            ReplyError(call, errors::InvalidArguments());
        } else if (Find(sender) != agents_.end()) {
            ReplyError(call, errors::AlreadyExists());
        } else {
            agents_.push_back({sender, path, capability});
            sd_bus_reply_method_return(call, nullptr);
        }
        return true;
    }
    if (Is(call, member, "UnregisterAgent", "o") || Is(call, member, "RequestDefaultAgent", "o")) {
        sd_bus_message_read(call, "o", &path);
        const auto agent = Find(sender);
        // Both calls need the sender's own agent at the same path it registered.
        if (agent == agents_.end() || agent->path != path) {
            ReplyError(call, errors::DoesNotExist());
            return true;
        }
        if (member == "RequestDefaultAgent") {
            default_owner_ = sender;
        } else {
            // Copied before the erase, which would invalidate the iterator that Release needs.
            const Agent gone = *agent;
            agents_.erase(agent);
            if (default_owner_ == sender) default_owner_.clear();
            Release(gone);
        }
        sd_bus_reply_method_return(call, nullptr);
        return true;
    }
    return false;
}

const AgentManager::Agent* AgentManager::ForPairing(const std::string& caller) const {
    // The caller's own agent is tried first, then the default owner's agent.
    for (const std::string* owner : {&caller, &default_owner_}) {
        const auto it =
            std::find_if(agents_.begin(), agents_.end(), [&](const Agent& agent) { return agent.owner == *owner; });
        if (it != agents_.end()) return &*it;
    }
    return nullptr;
}

void AgentManager::ClientGone(const std::string& owner) {
    std::erase_if(agents_, [&](const Agent& agent) { return agent.owner == owner; });
    if (default_owner_ == owner) default_owner_.clear();
}

void AgentManager::ReleaseAll() {
    for (const Agent& agent : agents_)
        Release(agent);
    agents_.clear();
    default_owner_.clear();
}

void AgentManager::Release(const Agent& agent) {
    sd_bus* bus = tree_.bus();
    if (bus == nullptr) return;
    sd_bus_message* message = nullptr;
    if (sd_bus_message_new_method_call(bus, &message, agent.owner.c_str(), agent.path.c_str(), "org.bluez.Agent1",
                                       "Release") >= 0) {
        // No reply is expected, so the agent's answer is never waited for.
        sd_bus_message_set_expect_reply(message, 0);
        sd_bus_send(bus, message, nullptr);
    }
    sd_bus_message_unref(message);
}

}  // namespace bluezsim
