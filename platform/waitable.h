#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMaxWaitObjects = 64;

inline constexpr std::int32_t kWaitObject0 = 0;
inline constexpr std::int32_t kWaitAbandoned0 = 128;
inline constexpr std::int32_t kWaitTimeout = 258;
inline constexpr std::int32_t kWaitFailed = -1;

struct Waiter;

// Something a thread can block on: an event, a mutex or a thread. A signalled object is handed
// straight to a blocked waiter, so a signal is never lost between wake-up and re-check.
class Waitable {
public:
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    virtual ~Waitable();

    // 0 signalled, 128 abandoned mutex, 258 time-out, -1 failure.
    std::int32_t Wait(std::uint32_t timeoutMs);

protected:
    Waitable() = default;

    enum class Take { None, Taken, Abandoned };

    // Takes the object for thread `who` when it is signalled; called with lock_ held.
    virtual Take TryTake(std::thread::id who) = 0;
    // Runs on the thread that got the object, without locks.
    virtual void OnTaken() {}

    // Offers the object to blocked waiters, oldest first; call with lock_ held after signalling.
    void OfferToWaiters();

    std::mutex lock_;

private:
    struct Entry {
        Waiter* waiter;
        std::uint32_t index;
    };

    friend std::int32_t WaitForAny(std::uint32_t, Waitable* const*, std::uint32_t);

    std::vector<Entry> waiters_;
};

// Waits until one of `count` (1..64) objects is signalled: its index, 128 + index for an
// abandoned mutex, 258 on time-out, -1 for a bad count, a missing array or entry.
std::int32_t WaitForAny(std::uint32_t count, Waitable* const* objects, std::uint32_t timeoutMs);

}  // namespace platform
