#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zorBluetooth {

// How often a driver's reader held back, for how long in all, and how many notifications it could
// not post (no memory for the message, or a receiver that refused it).
struct zorNotificationHolds {
    std::uint64_t Count = 0;
    std::chrono::milliseconds Time{0};
    std::uint64_t Lost = 0;

    zorNotificationHolds& operator+=(const zorNotificationHolds& other) noexcept {
        Count += other.Count;
        Time += other.Time;
        Lost += other.Lost;
        return *this;
    }
};

// The notifications a driver's reader has posted to one connection that the owner thread has not
// delivered yet. At the high-water mark the reader holds back: it stops reading its source, so
// that the kernel's buffers and then the stack take a flood instead of this process's memory,
// until the owner thread has brought the count down to the resume level.
//
// One reader thread posts; the owner thread delivers. Nothing here locks or calls the system.
class CzorNotificationBacklog {
public:
    // A device sends up to about 200 notifications a second: the mark is five seconds of that (one
    // second at the benchmarks' 1,000), some 100 KB of messages; an owner thread that far behind is
    // stalled, not busy. Resuming at a quarter of it leaves the owner thread work while the source
    // refills, so that a slow owner makes the reader pause now and then, not at every notification.
    static constexpr std::int32_t kHighWater = 1000;
    static constexpr std::int32_t kResumeLevel = 250;

    // Reader thread, around each post: Posting before it, Unposted when it failed, which loses the
    // notification.
    void Posting() noexcept { count_.fetch_add(1); }
    void Unposted() noexcept {
        count_.fetch_sub(1);
        lost_.fetch_add(1, std::memory_order_relaxed);
    }
    // Reader thread, after a post: true when it is to hold back from now on. Either Delivered or
    // Release then ends the hold, once.
    bool Hold() noexcept;
    // Owner thread, after delivering one: true when this ended a hold.
    bool Delivered() noexcept { return count_.fetch_sub(1) - 1 <= kResumeLevel && holding_.load() && Release(); }
    // Ends a hold still in place, for a link whose reader no longer posts: true when there was one.
    bool Release() noexcept;
    // A new link: nothing of the last one waits any more.
    void Reset() noexcept;

    zorNotificationHolds Holds() const noexcept;

private:
    static std::int64_t Now() noexcept;

    std::atomic<std::int32_t> count_{0};
    std::atomic<bool> holding_{false};
    std::atomic<std::int64_t> heldSince_{0};  // steady clock, nanoseconds
    std::atomic<std::uint64_t> holds_{0};
    std::atomic<std::int64_t> heldFor_{0};  // nanoseconds, holds that have ended
    std::atomic<std::uint64_t> lost_{0};
};

}  // namespace zorBluetooth
