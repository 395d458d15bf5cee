/*
 * Wraps a one-shot sd-event time source whose callback sits in a heap-held shared pointer. The
 * event loop owns that holder through the source's destroy callback, and Fire runs the callback
 * through a copy of it. Moving or cancelling a Timer only hands on or drops the source pointer;
 * the holder goes with the source.
 */
#include "tools/bluez-sim/timer.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace bluezsim {
namespace {

using Callback = std::shared_ptr<std::function<void()>>;

uint64_t Microseconds(std::chrono::nanoseconds delay) {
    // Rounds up to whole microseconds and clamps negatives to zero, so 1500 ns waits 2 µs and a
    // delay of -5 ms fires on the loop's next pass.
    return static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::microseconds>(delay).count()));
}

int Fire(sd_event_source*, uint64_t, void* userdata) {
    // A copy keeps the callback alive should it cancel its own timer.
    const Callback callback = *static_cast<Callback*>(userdata);
    (*callback)();
    return 0;
}

// Runs when the loop frees the source, so the holder lives as long as the source can still fire.
void Destroy(void* userdata) {
    delete static_cast<Callback*>(userdata);
}

}  // namespace

Timer::Timer(sd_event* event, std::chrono::nanoseconds delay, std::function<void()> callback) {
    auto* holder = new Callback(std::make_shared<std::function<void()>>(std::move(callback)));
    const int r = sd_event_add_time_relative(event, &source_, CLOCK_MONOTONIC, Microseconds(delay), 1, Fire, holder);
    // Until the destroy callback is set, nothing else owns the holder, so a failed add must free
    // it here.
    if (r < 0) {
        delete holder;
        throw std::runtime_error("cannot add a timer");
    }
    sd_event_source_set_destroy_callback(source_, Destroy);
}

Timer::Timer(Timer&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        Cancel();
        source_ = std::exchange(other.source_, nullptr);
    }
    return *this;
}

void Timer::Cancel() {
    // sd_event_source_disable_unref returns null, which leaves source_ empty, so a second Cancel
    // or the destructor after it does nothing.
    source_ = sd_event_source_disable_unref(source_);
}

bool Timer::pending() const {
    int enabled = SD_EVENT_OFF;
    // After a one-shot timer fires, the loop turns it off, so this reads false until Rearm enables
    // it again.
    return source_ != nullptr && sd_event_source_get_enabled(source_, &enabled) > 0;
}

void Timer::Rearm(std::chrono::nanoseconds delay) {
    if (source_ == nullptr) return;
    sd_event_source_set_time_relative(source_, Microseconds(delay));
    sd_event_source_set_enabled(source_, SD_EVENT_ONESHOT);
}

}  // namespace bluezsim
