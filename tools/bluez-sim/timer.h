#pragma once

#include <systemd/sd-event.h>

#include <chrono>
#include <functional>

namespace bluezsim {

// A one-shot timer on the simulator's event loop; destroying or cancelling it means it never
// fires. Safe to destroy from inside its own callback.
class Timer {
public:
    Timer() = default;
    Timer(sd_event* event, std::chrono::nanoseconds delay, std::function<void()> callback);
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { Cancel(); }

    void Cancel();
    bool pending() const;
    // Fires again after `delay`, with the same callback.
    void Rearm(std::chrono::nanoseconds delay);

private:
    sd_event_source* source_ = nullptr;
};

}  // namespace bluezsim
