/*
 * Tracks holds as well as the count: Hold starts one when the count reaches the high-water mark,
 * and Delivered or Release ends it. Only the thread whose exchange finds the flag still set closes
 * a hold, so each hold is ended once. The clock readings taken at each end add up the time held,
 * which Holds reports together with the counts.
 */
#include "framework/bluetooth/notification_backlog.h"

namespace zorBluetooth {

std::int64_t CzorNotificationBacklog::Now() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CzorNotificationBacklog::Hold() noexcept {
    // Below 1,000 pending, or with a hold already in place, the reader carries on reading.
    if (count_.load() < kHighWater || holding_.load(std::memory_order_relaxed)) return false;
    heldSince_.store(Now(), std::memory_order_relaxed);
    holding_.store(true);
    // The owner thread may have caught up before it could see the hold: then nobody else ends it.
    if (count_.load() <= kResumeLevel && holding_.exchange(false)) return false;
    // A hold undone at once by the line above adds neither a hold nor any time.
    holds_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool CzorNotificationBacklog::Release() noexcept {
    if (!holding_.exchange(false)) return false;
    // Only the caller whose exchange found the hold still set adds its time, so a hold ended by
    // both threads is counted once.
    heldFor_.fetch_add(Now() - heldSince_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return true;
}

void CzorNotificationBacklog::Reset() noexcept {
    count_.store(0);
    holding_.store(false);
}

zorNotificationHolds CzorNotificationBacklog::Holds() const noexcept {
    std::int64_t held = heldFor_.load(std::memory_order_relaxed);
    // A hold still in place counts up to now: 300 ms of ended holds and one begun 50 ms ago give
    // 350 ms.
    if (holding_.load()) held += Now() - heldSince_.load(std::memory_order_relaxed);
    return {holds_.load(std::memory_order_relaxed),
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(held)),
            lost_.load(std::memory_order_relaxed)};
}

}  // namespace zorBluetooth
