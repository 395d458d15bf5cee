#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace bluezsim {

// A dbus-daemon of our own with its configuration and socket in a fresh private directory, under
// the system bus's policy as a Bluetooth service's installation leaves it: any connection may
// send signals to any other and call the service; only the service's user (here: this user) may
// own its name. Stopped by its PID when destroyed.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The same for every daemon started here, as the system bus's address is.
    const std::string& address() const { return address_; }
    pid_t pid() const { return pid_; }

    // The daemon dies, and every connection with it, without a word to anyone; Start brings a new
    // one up at the same address. Start throws when the daemon does not come up.
    void Kill() { End(SIGKILL); }
    void Start();

private:
    void End(int signal);
    void Remove();

    std::string directory_;
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace bluezsim
