#pragma once

#include <sys/types.h>

#include <string>

namespace bluezsim {

// A dbus-daemon of our own: its configuration and socket in a fresh private directory, every
// connection of this user allowed everything. Stopped by its PID when destroyed.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    pid_t pid() const { return pid_; }

private:
    void Stop();

    std::string directory_;
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace bluezsim
