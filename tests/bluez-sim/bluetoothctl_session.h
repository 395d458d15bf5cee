#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

// BlueZ's own client, run against a bus and driven through its standard input; its output is
// searched as it arrives, each wait bounded by a deadline.
class BluetoothctlSession {
public:
    explicit BluetoothctlSession(const std::string& bus_address);
    ~BluetoothctlSession();

    void Send(const std::string& line);
    // Waits until `text` appears after what earlier waits consumed; false at the deadline.
    bool Expect(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Waits until `text` appears anywhere in the output, consuming nothing.
    bool ExpectSeen(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20));
    const std::string& output() const { return output_; }

private:
    void Read(int timeout_ms);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_fd_ = -1;
    std::string output_;
    size_t consumed_ = 0;
};
