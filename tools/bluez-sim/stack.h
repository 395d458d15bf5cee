#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/bluez-sim/adapter.h"
#include "tools/bluez-sim/agent_manager.h"
#include "tools/bluez-sim/context.h"
#include "tools/bluez-sim/pending_call.h"
#include "tools/bluez-sim/peripheral.h"
#include "tools/bluez-sim/profile_manager.h"

namespace bluezsim {

// The simulated service on its bus connection: the name org.bluez, /org/bluez with the agent
// manager, the adapter, and the devices around it. Lives on the simulator's loop thread.
class Stack {
public:
    Stack(sd_event* event, std::string bus_address, Options options);
    ~Stack();

    void AddDevice(DeviceSetup setup);
    Peripheral& peripheral(uint64_t address);
    Device* device(uint64_t address) { return adapter_ ? adapter_->Find(address) : nullptr; }
    Adapter* adapter() { return adapter_.get(); }
    Faults& faults() { return faults_; }
    const AgentManager& agents() const { return agents_; }
    const std::vector<std::string>& advertising_log() const { return advertising_log_; }
    ProfileManager& profiles() { return profiles_; }
    const std::string& unique_name() const { return unique_name_; }
    uint64_t calls_left_unanswered() const { return calls_left_unanswered_; }

    void RemoveAdapter();
    void AddAdapter();
    void SetPowered(bool on);
    void SetBlocked(bool blocked);
    // The service goes away (name released, objects gone, agents released) and comes back.
    void Restart();

private:
    void Connect();
    void Disconnect();
    static int OnNameOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error* error);
    // Takes the method calls to be left unanswered before anything else sees them.
    static int OnIncoming(sd_bus_message* message, void* userdata, sd_bus_error* error);

    sd_event* event_;
    std::string bus_address_;
    Options options_;
    ObjectTree tree_;
    Faults faults_;
    AgentManager agents_{tree_};
    ProfileManager profiles_{tree_};
    std::vector<std::string> advertising_log_;
    Context context_{event_, tree_, options_, faults_, agents_, advertising_log_};
    std::map<uint64_t, Peripheral> world_;
    std::unique_ptr<Adapter> adapter_;
    bool adapter_present_ = true;
    bool blocked_ = false;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* name_watch_ = nullptr;
    sd_bus_slot* filter_ = nullptr;
    std::vector<PendingCall> unanswered_;
    uint64_t calls_left_unanswered_ = 0;
    std::string unique_name_;
    Timer restart_timer_;
};

}  // namespace bluezsim
