#include "tools/bluez-sim/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace bluezsim {
namespace {

constexpr int kStartTimeoutMs = 20000;

// The default policy of the system bus as dbus installs it, with the holes the Bluetooth service's
// own policy punches: everyone may call the service, its user may own the name and ask agents
// and GATT applications.
const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=%s/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"
          send_member="UpdateActivationEnvironment"/>
    <allow send_destination="org.bluez"/>
  </policy>
  <policy user="%s">
    <allow own="org.bluez"/>
    <allow send_interface="org.bluez.Agent1"/>
    <allow send_interface="org.bluez.Profile1"/>
    <allow send_interface="org.bluez.GattCharacteristic1"/>
    <allow send_interface="org.bluez.GattDescriptor1"/>
    <allow send_interface="org.bluez.LEAdvertisement1"/>
    <allow send_interface="org.freedesktop.DBus.Properties"/>
    <allow send_interface="org.freedesktop.DBus.ObjectManager"/>
  </policy>
</busconfig>
)";

std::string UserName() {
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
    return std::to_string(geteuid());
}

}  // namespace

PrivateBus::PrivateBus() {
    // /tmp rather than $TMPDIR: the bus socket lives in this folder, and a Unix socket's path must
    // stay within 107 bytes however deep a caller's temporary folder is.
    char directory[] = "/tmp/bluez-sim-XXXXXX";
    if (mkdtemp(directory) == nullptr) throw std::runtime_error("cannot create a directory for the bus");
    directory_ = directory;
    const std::string config = directory_ + "/bus.conf";
    FILE* file = std::fopen(config.c_str(), "w");
    if (file == nullptr) {
        Remove();
        throw std::runtime_error("cannot write the bus configuration");
    }
    std::fprintf(file, kConfig, directory_.c_str(), UserName().c_str());
    std::fclose(file);
    // Without the daemon's guid, so that a client may connect again to a daemon started anew.
    address_ = "unix:path=" + directory_ + "/bus";
    try {
        Start();
    } catch (...) {
        Remove();
        throw;
    }
}

void PrivateBus::Start() {
    if (pid_ > 0) return;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) < 0) throw std::runtime_error("cannot create a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
    const std::string config_option = "--config-file=" + directory_ + "/bus.conf";
    char* argv[] = {const_cast<char*>("dbus-daemon"),       const_cast<char*>(config_option.c_str()),
                    const_cast<char*>("--nofork"),          const_cast<char*>("--nopidfile"),
                    const_cast<char*>("--print-address=3"), nullptr};
    // A caller that takes its stop signals with sigwait has them blocked, and a shell's background
    // job has SIGINT ignored: the daemon gets neither, or the SIGTERM that stops it is never taken.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(pipe_fds[0]);
        throw std::runtime_error("cannot start dbus-daemon");
    }
    // The address line comes once the daemon listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    std::string line;
    while (line.empty() || line.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd fd{pipe_fds[0], POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) break;
        char buffer[256];
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    if (line.empty() || line.back() != '\n') {
        End(SIGTERM);
        throw std::runtime_error("dbus-daemon did not report its address");
    }
}

PrivateBus::~PrivateBus() {
    Remove();
}

void PrivateBus::End(int signal) {
    if (pid_ > 0) {
        kill(pid_, signal);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    // Gone with the daemon, as the system bus's socket is: a client finds nothing to connect to.
    if (!directory_.empty()) std::remove((directory_ + "/bus").c_str());
}

void PrivateBus::Remove() {
    End(SIGTERM);
    if (!directory_.empty()) {
        std::remove((directory_ + "/bus.conf").c_str());
        rmdir(directory_.c_str());
        directory_.clear();
    }
}

}  // namespace bluezsim
