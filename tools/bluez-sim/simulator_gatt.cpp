// The simulator's GATT application side, beside the rest of Simulator in simulator.cpp.
#include "tools/bluez-sim/adapter.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/bluez-sim/stack.h"

namespace bluezsim {
namespace {

// The adapter's manager; a service without an adapter has no applications.
GattManager* Manager(Stack& stack) {
    // Null while there is no adapter, which is the case after RemoveAdapter and while a restart is
    // off the bus.
    return stack.adapter() ? &stack.adapter()->gatt() : nullptr;
}

}  // namespace

bool Simulator::GattRegistered() {
    bool registered = false;
    // The && short-circuits, so a null manager is never dereferenced. Without an adapter the
    // result is false.
    Do([&](Stack& stack) { registered = Manager(stack) && Manager(stack)->registered(); });
    return registered;
}

bool Simulator::GattRead(uint64_t client, std::string uuid, uint16_t offset) {
    bool sent = false;
    // False without an adapter, otherwise the manager's own result. The answer itself arrives
    // later in the manager's log.
    Do([&](Stack& stack) { sent = Manager(stack) && Manager(stack)->Read(client, uuid, offset); });
    return sent;
}

bool Simulator::GattReadDescriptor(uint64_t client, std::string uuid, std::string descriptor) {
    bool sent = false;
    Do([&](Stack& stack) { sent = Manager(stack) && Manager(stack)->ReadDescriptor(client, uuid, descriptor); });
    return sent;
}

bool Simulator::GattWrite(uint64_t client, std::string uuid, std::vector<uint8_t> value, uint16_t offset,
                          bool with_response) {
    bool sent = false;
    Do([&](Stack& stack) {
        // Moving the by-reference value works because Do waits for this task.
        sent = Manager(stack) && Manager(stack)->Write(client, uuid, std::move(value), offset, with_response);
    });
    return sent;
}

bool Simulator::GattWriteLong(uint64_t client, std::string uuid, std::vector<uint8_t> value) {
    bool sent = false;
    Do([&](Stack& stack) { sent = Manager(stack) && Manager(stack)->WriteLong(client, uuid, std::move(value)); });
    return sent;
}

bool Simulator::GattSubscribe(uint64_t client, std::string uuid, bool on) {
    bool sent = false;
    Do([&](Stack& stack) { sent = Manager(stack) && Manager(stack)->Subscribe(client, uuid, on); });
    return sent;
}

void Simulator::GattDisconnect(uint64_t client) {
    Do([&](Stack& stack) {
        // Nothing happens without an adapter.
        if (GattManager* manager = Manager(stack)) manager->Disconnect(client);
    });
}

std::vector<std::string> Simulator::GattLog() {
    std::vector<std::string> log;
    Do([&](Stack& stack) {
        // Empty while there is no adapter.
        if (GattManager* manager = Manager(stack)) log = manager->log();
    });
    return log;
}

size_t Simulator::GattLogLines() {
    size_t lines = 0;
    Do([&](Stack& stack) {
        if (GattManager* manager = Manager(stack)) lines = manager->log().size();
    });
    return lines;
}

uint64_t Simulator::GattNotifications() {
    uint64_t count = 0;
    Do([&](Stack& stack) {
        // Stays 0 without an adapter.
        if (GattManager* manager = Manager(stack)) count = manager->notifications();
    });
    return count;
}

}  // namespace bluezsim
