#pragma once

#include <chrono>
#include <csignal>

namespace vondrel {

// The headless main loop: waits on this thread's message wake-up and on SIGINT and SIGTERM, which
// are taken out of normal delivery while the loop lives. Make it before any other thread starts,
// so that every thread inherits the blocked signals.
class SignalLoop {
public:
    using Clock = std::chrono::steady_clock;

    // Throws std::system_error when the signals cannot be watched.
    SignalLoop();
    ~SignalLoop();
    SignalLoop(const SignalLoop&) = delete;
    SignalLoop& operator=(const SignalLoop&) = delete;

    // Delivers what is pending and returns at once if there was anything; otherwise waits until a
    // message arrives, `until` has come or a stop signal arrives, and delivers what came. False
    // once a stop signal has arrived, which is looked for before anything is delivered: under a
    // flood of notifications something always waits.
    bool Wait(Clock::time_point until);
    // Waits until `until` or a stop signal, delivering messages meanwhile.
    bool WaitUntil(Clock::time_point until);
    // True once a stop signal has arrived, looking without waiting.
    bool StopRequested();

private:
    // Takes every stop signal that waits; true if there was one.
    bool TakeStopSignals();

    int signalFd_ = -1;
    sigset_t previousMask_{};
    bool stopped_ = false;
};

}  // namespace vondrel
