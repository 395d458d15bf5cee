#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/counting_records.h"

namespace vondrel {

// vondrel-headless in a process of its own, as a user runs it: the test's environment with some
// variables set or removed, the signals as a shell leaves them, its output collected and, when
// asked, the socket's records read meanwhile. A program still running at the end is killed.
class HeadlessProcess {
public:
    // A value of nullopt removes the variable from the program's environment.
    using Environment = std::map<std::string, std::optional<std::string>>;
    static constexpr std::chrono::seconds kDeadline{60};

    explicit HeadlessProcess(Environment environment) : environment_(std::move(environment)) {}
    ~HeadlessProcess();
    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    // From now on, each wait also takes the records from the socket at `path` into `records`.
    void ReadRecords(std::filesystem::path path, CountingRecords* records);
    // The reader leaves the socket and does not come back.
    void StopReading();

    // False when the program could not be started, or the previous one still runs.
    bool Start(const std::vector<std::string>& arguments);
    // Collects output and records until `condition` holds; false at the deadline.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = kDeadline);
    // 128 + the signal when a signal ended it; -1 when it did not start or still runs at the deadline.
    int ExitStatus();
    int Run(const std::vector<std::string>& arguments) { return Start(arguments) ? ExitStatus() : -1; }
    void Signal(int signal) const;

    const std::string& Stdout() const { return out_.text; }
    const std::string& Stderr() const { return err_.text; }
    std::string Output() const { return "stdout:\n" + out_.text + "stderr:\n" + err_.text; }

private:
    struct Channel {
        int fd = -1;
        std::string text;
    };

    void Pump();
    void ConnectReader();

    Environment environment_;
    std::filesystem::path socketPath_;
    CountingRecords* records_ = nullptr;
    pid_t pid_ = -1;
    std::optional<int> status_;
    Channel out_;
    Channel err_;
    Channel socket_;
};

}  // namespace vondrel
