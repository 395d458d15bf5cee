/*
 * Keeps an event's state in set_ under lock_. A manual-reset event can also mirror that state in
 * an eventfd counter, which is 1 while set and 0 while clear, so poll sees it readable exactly
 * while the event is set.
 */
#include "platform/event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

Event::~Event() {
    if (pollFd_ >= 0) close(pollFd_);
}

bool Event::Set() {
    std::lock_guard guard(lock_);
    // Writes only when the event goes from clear to set. Repeated Sets therefore leave the counter
    // at 1, and one read in Reset empties it.
    if (!set_ && pollFd_ >= 0) {
        const std::uint64_t one = 1;
        (void)!write(pollFd_, &one, sizeof one);
    }
    set_ = true;
    OfferToWaiters();
    return true;
}

bool Event::Reset() {
    std::lock_guard guard(lock_);
    if (set_ && pollFd_ >= 0) {
        std::uint64_t count = 0;
        (void)!read(pollFd_, &count, sizeof count);
    }
    set_ = false;
    return true;
}

int Event::PollDescriptor() {
    std::lock_guard guard(lock_);
    if (!manualReset_) return -1;
    // The counter starts from the current state, so an event that is already set polls readable at
    // once.
    if (pollFd_ < 0) pollFd_ = eventfd(set_ ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    return pollFd_;
}

Waitable::Take Event::TryTake(std::thread::id) {
    if (!set_) {
        return Take::None;
    }
    if (!manualReset_) {
        set_ = false;
    }
    return Take::Taken;
}

}  // namespace platform
