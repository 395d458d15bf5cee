#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace examples {

// One of the example programs in a process of its own, with the test's environment, the signals
// as a shell leaves them, its standard input fed by the test and its output collected. A program
// still running at the end is killed.
class ExampleProcess {
public:
    static constexpr std::chrono::seconds kDeadline{60};

    ~ExampleProcess();

    // False when the program could not be started. `variables` ("NAME=value") replace or add to
    // the test's environment.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& variables = {});
    // Collects output until `condition` holds; false at the deadline.
    bool WaitFor(const std::function<bool()>& condition);
    // Collects output until stdout holds `text` after what the previous call found, so that a
    // sequence of calls checks the order of the lines too.
    bool WaitForOutput(const std::string& text);
    // False when the program no longer reads its input.
    bool Send(const std::string& text);
    void EndInput();
    // The exit status, 128 + the signal that ended it, or -1 when it still runs at the deadline.
    int ExitStatus();
    void Signal(int signal) const;

    const std::string& Stdout() const { return out_.text; }
    std::string Output() const { return "stdout:\n" + out_.text + "stderr:\n" + err_.text; }
    // Stdout's complete lines.
    std::vector<std::string> Lines() const;

private:
    struct Channel {
        int fd = -1;
        std::string text;
    };

    void Pump();

    pid_t pid_ = -1;
    std::optional<int> status_;
    int in_ = -1;
    std::size_t found_ = 0;
    Channel out_;
    Channel err_;
};

}  // namespace examples
