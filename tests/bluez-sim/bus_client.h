#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A plain client connection to the private bus, driven from the test's thread.
class BusClient {
public:
    explicit BusClient(const std::string& address);
    ~BusClient();
    sd_bus* bus() const { return bus_; }

    // A method call to org.bluez; the reply (or error reply) is kept until the next call.
    // `append` adds the arguments.
    sd_bus_message* Call(const std::string& path, const char* interface, const char* member,
                         const std::function<void(sd_bus_message*)>& append = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The error name of the last call, empty when it succeeded.
    std::string error() const { return error_name_; }
    std::string error_message() const { return error_message_; }

    bool GetBool(const std::string& path, const char* interface, const char* property);
    bool HasObject(const std::string& path);
    // Processes the bus until `done` holds or the deadline passes.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(20));
    void Pump(std::chrono::milliseconds max);

private:
    sd_bus* bus_ = nullptr;
    sd_bus_message* reply_ = nullptr;
    std::string error_name_;
    std::string error_message_;
};
