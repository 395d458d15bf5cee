/*
 * Thin free functions over the calling thread's ThreadMessageQueue: each looks the queue up with
 * Current, which creates it on first use, and falls back to -1 or 0 when it cannot be made.
 */
#include "platform/message_pump.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "platform/thread_message_queue.h"

namespace platform {

int MessageWakeFd() noexcept {
    detail::ThreadMessageQueue* queue = detail::ThreadMessageQueue::Current();
    return queue == nullptr ? -1 : queue->WakeFd();
}

std::size_t PumpMessages() noexcept {
    detail::ThreadMessageQueue* queue = detail::ThreadMessageQueue::Current();
    return queue == nullptr ? 0 : queue->Pump();
}

std::size_t PumpMessagesFor(unsigned milliseconds) noexcept {
    using Clock = std::chrono::steady_clock;
    detail::ThreadMessageQueue* queue = detail::ThreadMessageQueue::Current();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::size_t dispatched = 0;
    for (;;) {
        if (queue != nullptr) dispatched += queue->Pump();
        // Rounding up keeps a remaining 0.4 ms from becoming a zero poll timeout that would spin;
        // with no queue, poll on descriptor -1 watches nothing and just sleeps until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return dispatched;
        pollfd wake{queue != nullptr ? queue->WakeFd() : -1, POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(left)) < 0 && errno != EINTR) return dispatched;
    }
}

}  // namespace platform
