/*
 * Runs bluetoothctl as a child process whose standard input is a pipe and whose standard output
 * and error share a second pipe, with the system bus address pointed at the given bus. Send writes
 * one command line at a time. Read pulls whatever output has arrived into output_, dropping
 * terminal escape sequences. Expect and ExpectSeen call Read in slices of at most 200 ms until a
 * text shows up or the deadline passes. Expect advances consumed_ past each match, so successive
 * Expect calls must match in the order the client prints. ExpectSeen searches the whole output and
 * leaves consumed_ alone.
 */
#include "tests/bluez-sim/bluetoothctl_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

extern char** environ;

BluetoothctlSession::BluetoothctlSession(const std::string& bus_address) {
    int in[2];
    int out[2];
    // Both pipes are close-on-exec, so the child keeps only the copies that dup2 puts on
    // descriptors 0, 1 and 2.
    if (pipe2(in, O_CLOEXEC) < 0 || pipe2(out, O_CLOEXEC) < 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // The bus address and TERM=dumb go first, and inherited entries with either prefix are
    // dropped, so each of these variables appears once.
    std::vector<std::string> variables = {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_address, "TERM=dumb"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) != 0 && entry.rfind("TERM=", 0) != 0) variables.push_back(entry);
    }
    // These pointers point into the strings in `variables`, which stay alive until posix_spawnp
    // has returned.
    std::vector<char*> envp;
    envp.reserve(variables.size() + 1);
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>("bluetoothctl"), nullptr};
    const int spawned = posix_spawnp(&pid_, "bluetoothctl", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends of the pipes, so a read sees end of file once the child
    // exits.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_fd_ = out[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start bluetoothctl");
    }
}

BluetoothctlSession::~BluetoothctlSession() {
    // Closing the input first gives the client end of file on its standard input before it is sent
    // SIGTERM.
    close(input_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaps the child and retries only when waitpid is interrupted by a signal.
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close(output_fd_);
}

void BluetoothctlSession::Send(const std::string& line) {
    const std::string text = line + "\n";
    if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("bluetoothctl's input closed");
    }
}

void BluetoothctlSession::Read(int timeout_ms) {
    pollfd fd{output_fd_, POLLIN, 0};
    // Returns without error on timeout, end of file or a failed read; each call takes at most one
    // chunk of up to 4096 bytes.
    if (poll(&fd, 1, timeout_ms) <= 0) return;
    char buffer[4096];
    const ssize_t n = read(output_fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    // Colours and prompt redraws are escape sequences; only the text matters here.
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\x1b') {
            // Skips from ESC to the first letter, and the loop's `++i` then skips that letter too.
            // For example, "\x1b[0;94m[bluetooth]" leaves "[bluetooth]".
            while (i < n && !((buffer[i] >= 'A' && buffer[i] <= 'Z') || (buffer[i] >= 'a' && buffer[i] <= 'z')))
                ++i;
            continue;
        }
        if (buffer[i] != '\r' && buffer[i] != '\x01' && buffer[i] != '\x02') output_.push_back(buffer[i]);
    }
}

bool BluetoothctlSession::Expect(const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const size_t at = output_.find(text, consumed_);
        if (at != std::string::npos) {
            // Output such as "A B A" with consumed_ at 0 gives a first Expect("A") that moves
            // consumed_ to 1; a second one matches at 4 and moves it to 5.
            consumed_ = at + text.size();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Capping the wait at 200 ms makes the loop recheck the deadline even while output keeps
        // arriving.
        Read(static_cast<int>(std::min<int64_t>(left.count(), 200)));
    }
}

bool BluetoothctlSession::ExpectSeen(const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Text already in the output returns true at once without reading, even if an earlier Expect
    // consumed past it.
    while (output_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        Read(static_cast<int>(std::min<int64_t>(left.count(), 200)));
    }
    return true;
}
