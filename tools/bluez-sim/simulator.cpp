/*
 * Runs a simulated Bluetooth service on a thread of its own and lets any other thread drive it.
 * The constructor starts Run, which builds an sd-event loop, watches an eventfd and creates the
 * Stack, then reports success or failure through a promise the constructor waits on. Post appends
 * a function to a mutex-guarded queue and writes to the eventfd, and the loop's callback drains
 * that queue on the simulator's thread. Do wraps work on the Stack so that the caller blocks until
 * it has run, with any exception carried back through a future. Each public method is a Do around
 * one Stack query or change.
 */
#include "tools/bluez-sim/simulator.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tools/bluez-sim/gatt_characteristic.h"
#include "tools/bluez-sim/stack.h"

namespace bluezsim {
namespace {

// Event-loop callback for the eventfd. The read resets the counter, so several Posts before one
// wakeup cost a single call, and the drain function that Run passed as userdata then empties the
// whole queue.
int Drain(sd_event_source*, int fd, uint32_t, void* userdata) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
    (*static_cast<std::function<void()>*>(userdata))();
    return 0;
}

}  // namespace

Simulator::Simulator(std::string bus_address, Options options) {
    // Each Post writes 1 to this counter. EFD_NONBLOCK keeps Drain's read from ever stalling the
    // loop.
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw std::runtime_error("cannot create an eventfd");
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    // Run owns the promise. The constructor blocks in ready.get() until Run has either built the
    // loop and the Stack or failed.
    thread_ = std::thread(&Simulator::Run, this, std::move(bus_address), std::move(options), std::move(started));
    try {
        ready.get();
    } catch (...) {
        // Run has already released everything and returned, so the join ends promptly. A
        // still-joinable thread_ member being destroyed while the constructor throws would call
        // std::terminate.
        thread_.join();
        close(wake_fd_);
        throw;
    }
}

Simulator::~Simulator() {
    // The exit request goes through the queue like any other work, so tasks posted before it still
    // run. sd_event_loop then returns in Run, which destroys the Stack on its own thread before
    // the join returns. The eventfd is closed only after that, since the loop watches it.
    Post([this] { sd_event_exit(event_, 0); });
    thread_.join();
    close(wake_fd_);
}

void Simulator::Run(std::string bus_address, Options options, std::promise<void> started) {
    sd_event_source* wake = nullptr;
    std::unique_ptr<Stack> stack;
    // Takes one item at a time under the lock and runs it outside the lock, so a task may Post
    // further work without deadlocking. Stops when the queue is empty. It lives on Run's stack, so
    // its address stays valid for the event source for as long as the loop runs.
    std::function<void()> drain = [this] {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    };
    try {
        if (sd_event_new(&event_) < 0) throw std::runtime_error("cannot create an event loop");
        if (sd_event_add_io(event_, &wake, wake_fd_, EPOLLIN, Drain, &drain) < 0) {
            throw std::runtime_error("cannot watch the eventfd");
        }
        // The Stack attaches its bus and timers to event_. stack_ is the pointer that Do's tasks
        // use.
        stack = std::make_unique<Stack>(event_, std::move(bus_address), std::move(options));
        stack_ = stack.get();
    } catch (...) {
        sd_event_source_disable_unref(wake);
        event_ = sd_event_unref(event_);
        // This exception resurfaces in the constructor's ready.get().
        started.set_exception(std::current_exception());
        return;
    }
    // Signalled only after stack_ is set, so a Do issued right after construction finds the Stack.
    started.set_value();
    sd_event_loop(event_);
    // The Stack goes before the loop it is attached to.
    stack.reset();
    stack_ = nullptr;
    sd_event_source_disable_unref(wake);
    event_ = sd_event_unref(event_);
}

// The lock covers only the push. The write after it wakes the loop, and because eventfd counts, a
// write made while a drain is running still triggers another drain.
void Simulator::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
}

// The task captures work and done by reference. That holds because Do blocks in result.get() until
// the task has set the promise. Calling Do from a task on the simulator's thread would wait
// forever, since only that thread drains the queue.
void Simulator::Do(std::function<void(Stack&)> work) {
    std::promise<void> done;
    std::future<void> result = done.get_future();
    Post([this, &work, &done] {
        try {
            work(*stack_);
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    result.get();
}

void Simulator::AddDevice(DeviceSetup setup) {
    // The by-reference capture and move of setup hold because Do waits.
    Do([&](Stack& stack) { stack.AddDevice(std::move(setup)); });
}

std::string Simulator::unique_name() {
    std::string name;
    Do([&](Stack& stack) { name = stack.unique_name(); });
    return name;
}

void Simulator::RemoveAdapter() {
    Do([](Stack& stack) { stack.RemoveAdapter(); });
}

void Simulator::AddAdapter() {
    Do([](Stack& stack) { stack.AddAdapter(); });
}

void Simulator::SetPowered(bool on) {
    Do([on](Stack& stack) { stack.SetPowered(on); });
}

void Simulator::SetBlocked(bool blocked) {
    Do([blocked](Stack& stack) { stack.SetBlocked(blocked); });
}

void Simulator::Restart() {
    Do([](Stack& stack) { stack.Restart(); });
}

void Simulator::RequestPairing(uint64_t address) {
    Do([address](Stack& stack) {
        Device* device = stack.device(address);
        // This exception reaches the caller through Do.
        if (device == nullptr) throw std::invalid_argument("the service does not know this device");
        device->RequestPairing();
    });
}

void Simulator::DropLink(uint64_t address) {
    Do([address](Stack& stack) {
        // Throws for an address not in the world. A device the world has but the service does not
        // know gets nothing further.
        stack.peripheral(address);
        if (Device* device = stack.device(address)) device->LinkLost();
    });
}

void Simulator::SetInRange(uint64_t address, bool in_range) {
    Do([=](Stack& stack) { stack.peripheral(address).setup.in_range = in_range; });
}

void Simulator::FailNext(std::string member, std::string path_prefix, Error error, int count) {
    Do([&](Stack& stack) { stack.faults().Add(std::move(member), std::move(path_prefix), std::move(error), count); });
}

void Simulator::LeaveUnanswered(std::string member, std::string path_prefix, int count) {
    Do([&](Stack& stack) { stack.faults().LeaveUnanswered(std::move(member), std::move(path_prefix), count); });
}

void Simulator::AbortNextConnect(uint64_t address) {
    FailNext("Connect", DevicePath("/org/bluez/hci0", address), errors::Failed("le-connection-abort-by-local"));
}

// A code of 0 erases the handle's entry. Any other code is stored for that handle, replacing an
// earlier one.
void Simulator::SetAttError(uint64_t address, uint16_t handle, uint8_t code) {
    Do([=](Stack& stack) {
        auto& errors = stack.peripheral(address).att_errors;
        if (code == 0) {
            errors.erase(handle);
        } else {
            errors[handle] = code;
        }
    });
}

namespace {

// Null when the service does not know the device, the device is not connected, or Find has no such
// characteristic.
GattCharacteristic* LiveCharacteristic(Stack& stack, uint64_t address, uint16_t characteristic) {
    Device* device = stack.device(address);
    return device != nullptr && device->connected() ? device->Find(characteristic) : nullptr;
}

}  // namespace

bool Simulator::SendEmptyNotification(uint64_t address, uint16_t characteristic) {
    bool sent = false;
    Do([&](Stack& stack) {
        GattCharacteristic* live = LiveCharacteristic(stack, address, characteristic);
        sent = live != nullptr && live->SendEmpty();
    });
    return sent;
}

bool Simulator::CloseNotifySocket(uint64_t address, uint16_t characteristic) {
    bool closed = false;
    Do([&](Stack& stack) {
        GattCharacteristic* live = LiveCharacteristic(stack, address, characteristic);
        closed = live != nullptr && live->CloseAcquired();
    });
    return closed;
}

void Simulator::SetRssi(uint64_t address, int16_t rssi) {
    Do([=](Stack& stack) { stack.peripheral(address).setup.rssi = rssi; });
}

// Updates the model, then handles the battery and charge handles in turn. A characteristic the
// connected service knows is told through ValueChanged. Otherwise the stored characteristic's
// value is replaced with the byte computed from the updated model.
void Simulator::SetBattery(uint64_t address, uint8_t level, bool charging) {
    Do([=](Stack& stack) {
        simdevices::Model& model = stack.peripheral(address).setup.model;
        model.battery_level = level;
        model.charging = charging;
        Device* device = stack.device(address);
        for (const uint16_t handle : {model.battery_characteristic, model.charge_characteristic}) {
            // A handle of 0 never takes the live path.
            GattCharacteristic* characteristic = device != nullptr && handle != 0 ? device->Find(handle) : nullptr;
            if (characteristic != nullptr) {
                characteristic->ValueChanged();
            } else if (simdevices::Characteristic* stored = model.FindCharacteristic(handle)) {
                stored->value = {handle == model.battery_characteristic ? simdevices::BatteryByte(model)
                                                                        : simdevices::ChargeByte(model)};
            }
        }
    });
}

// The model changes even for a device the service does not know. Only a known device is told at
// once.
void Simulator::SetName(uint64_t address, std::string name) {
    Do([&](Stack& stack) {
        stack.peripheral(address).setup.model.name = std::move(name);
        if (Device* device = stack.device(address)) device->NameChanged();
    });
}

// An unknown device throws. Without a device nothing is advertised.
void Simulator::SetUuidCount(uint64_t address, size_t count) {
    Do([=](Stack& stack) {
        Device* device = stack.device(address);
        if (device == nullptr) throw std::invalid_argument("the service does not know this device");
        std::vector<std::string> uuids;
        uuids.reserve(count);
        char text[48];
        for (size_t i = 0; i < count; ++i) {
            // Each UUID differs only in its first 8 hex digits. For example, i = 0 gives
            // 00000000-5f1e-…, and i = 26 gives 0000001a-5f1e-…. 36 characters plus the terminator
            // fit in text.
            std::snprintf(text, sizeof text, "%08x-5f1e-4d3c-8b2a-00a050000000", static_cast<unsigned>(i));
            uuids.emplace_back(text);
        }
        device->Advertise(std::move(uuids));
    });
}

void Simulator::SetStream(uint64_t address, uint16_t characteristic, double rate_hz, size_t size) {
    Do([=](Stack& stack) {
        simdevices::Model& model = stack.peripheral(address).setup.model;
        Device* device = stack.device(address);
        // A live characteristic takes the new rate and size, and the model's stream is left as it
        // was. Otherwise the model's matching stream is changed. No matching stream throws.
        if (GattCharacteristic* live = device != nullptr ? device->Find(characteristic) : nullptr) {
            live->SetStream(rate_hz, size);
            return;
        }
        for (simdevices::Stream& stream : model.streams) {
            if (stream.characteristic == characteristic) {
                stream.rate_hz = rate_hz;
                stream.size = size;
                return;
            }
        }
        throw std::invalid_argument("no stream on this characteristic");
    });
}

bool Simulator::Connected(uint64_t address) {
    bool connected = false;
    Do([&](Stack& stack) {
        const Device* device = stack.device(address);
        connected = device != nullptr && device->connected();
    });
    return connected;
}

bool Simulator::Known(uint64_t address) {
    bool known = false;
    Do([&](Stack& stack) { known = stack.device(address) != nullptr; });
    return known;
}

std::vector<std::string> Simulator::Advertisements() {
    std::vector<std::string> lines;
    Do([&](Stack& stack) {
        // Empty while there is no adapter.
        if (stack.adapter() != nullptr) lines = stack.adapter()->advertising().Active();
    });
    return lines;
}

std::vector<std::string> Simulator::AdvertisingLog() {
    std::vector<std::string> lines;
    Do([&](Stack& stack) { lines = stack.advertising_log(); });
    return lines;
}

bool Simulator::Discovering() {
    bool discovering = false;
    Do([&](Stack& stack) { discovering = stack.adapter() != nullptr && stack.adapter()->discovering(); });
    return discovering;
}

bool Simulator::DuplicateData() {
    bool repeats = false;
    Do([&](Stack& stack) { repeats = stack.adapter() != nullptr && stack.adapter()->Repeats(); });
    return repeats;
}

bool Simulator::Bonded(uint64_t address) {
    bool bonded = false;
    // Throws for an address not in the world.
    Do([&](Stack& stack) { bonded = stack.peripheral(address).bonded; });
    return bonded;
}

bool Simulator::Pairing(uint64_t address) {
    bool pairing = false;
    Do([&](Stack& stack) {
        const Device* device = stack.device(address);
        pairing = device != nullptr && device->pairing();
    });
    return pairing;
}

std::string Simulator::DefaultAgentCapability() {
    std::string capability;
    Do([&](Stack& stack) {
        if (const AgentManager::Agent* agent = stack.agents().Default()) capability = agent->capability;
    });
    return capability;
}

uint64_t Simulator::NotificationsSent(uint64_t address, uint16_t characteristic) {
    uint64_t sent = 0;
    Do([&](Stack& stack) {
        Device* device = stack.device(address);
        // Unlike LiveCharacteristic, this lookup does not require a connection, so the count stays
        // readable after the link drops. It is 0 when the device or characteristic is unknown.
        const GattCharacteristic* live = device != nullptr ? device->Find(characteristic) : nullptr;
        sent = live != nullptr ? live->sent() : 0;
    });
    return sent;
}

uint64_t Simulator::CallsLeftUnanswered() {
    uint64_t count = 0;
    Do([&](Stack& stack) { count = stack.calls_left_unanswered(); });
    return count;
}

std::vector<std::vector<uint8_t>> Simulator::Writes(uint64_t address, uint16_t handle) {
    std::vector<std::vector<uint8_t>> writes;
    Do([&](Stack& stack) {
        const auto& all = stack.peripheral(address).writes;
        const auto it = all.find(handle);
        // No write recorded at the handle leaves the result empty.
        if (it != all.end()) writes = it->second;
    });
    return writes;
}

int Simulator::ConnectProfile(const std::string& uuid, uint64_t address) {
    int fd = -1;
    // Whatever the profile manager returns replaces the -1.
    Do([&](Stack& stack) { fd = stack.profiles().Connect(uuid, address); });
    return fd;
}

std::vector<std::string> Simulator::ProfileUuids() {
    std::vector<std::string> uuids;
    Do([&](Stack& stack) {
        for (const auto& profile : stack.profiles().profiles())
            uuids.push_back(profile.uuid);
    });
    return uuids;
}

std::string Simulator::ProfileRecord(const std::string& uuid) {
    std::string record;
    Do([&](Stack& stack) {
        for (const auto& profile : stack.profiles().profiles())
            if (profile.uuid == uuid) record = profile.record;
    });
    return record;
}

}  // namespace bluezsim
