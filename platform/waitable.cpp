/*
 * Implements blocking waits on one or several Waitable objects. A waiter registers in each
 * object's waiters_ list, an object that becomes signalled hands itself to registered waiters
 * through OfferToWaiters, and WaitForAny sleeps on the waiter's condition variable until a grant
 * or the deadline, then unregisters and runs OnTaken. Each object's list is guarded by its lock_
 * and each Waiter's fields by its own lock, always taken object first.
 */
#include "platform/waitable.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <new>

namespace platform {

// One blocked WaitForAny call. Objects hand themselves over by setting `granted` under `lock`;
// the first grant wins. Lock order: the object's lock, then the waiter's.
struct Waiter {
    std::mutex lock;
    std::condition_variable wake;
    std::thread::id thread = std::this_thread::get_id();
    // -1 until an object grants itself; after that, the index of that object in the WaitForAny
    // array.
    std::int32_t granted = -1;
    bool abandoned = false;
};

Waitable::~Waitable() = default;

std::int32_t Waitable::Wait(std::uint32_t timeoutMs) {
    Waitable* self = this;
    return WaitForAny(1, &self, timeoutMs);
}

void Waitable::OfferToWaiters() {
    for (const Entry& entry : waiters_) {
        Waiter& waiter = *entry.waiter;
        std::lock_guard guard(waiter.lock);
        if (waiter.granted >= 0) {
            continue;
        }
        // Stops at the first waiter the object refuses, since the object is then no longer
        // signalled. Waiters already granted by another object are skipped without an offer, and
        // as long as TryTake succeeds, later waiters are granted too.
        const Take take = TryTake(waiter.thread);
        if (take == Take::None) {
            return;
        }
        waiter.granted = static_cast<std::int32_t>(entry.index);
        waiter.abandoned = take == Take::Abandoned;
        waiter.wake.notify_one();
    }
}

namespace {

// An abandoned mutex at index 2 gives 130; a signalled object at index 2 gives 2.
std::int32_t Result(std::int32_t index, bool abandoned) {
    return abandoned ? kWaitAbandoned0 + index : kWaitObject0 + index;
}

}  // namespace

std::int32_t WaitForAny(std::uint32_t count, Waitable* const* objects, std::uint32_t timeoutMs) {
    if (count == 0 || count > kMaxWaitObjects || objects == nullptr ||
        std::any_of(objects, objects + count, [](const Waitable* o) { return o == nullptr; })) {
        return kWaitFailed;
    }

    // Taken before registering, so the deadline also covers the time spent taking the locks.
    const auto start = std::chrono::steady_clock::now();
    Waiter waiter;

    // Lowest index first, registering as we go, so a signal between two checks is not missed.
    std::uint32_t registered = 0;
    bool failed = false;
    for (; registered < count; ++registered) {
        Waitable& object = *objects[registered];
        std::lock_guard objectGuard(object.lock_);
        std::lock_guard waiterGuard(waiter.lock);
        // On a break, registered is the index of the object that was not added, so the cleanup
        // below visits exactly the lists holding the waiter. With a zero timeout nothing is added
        // and the cleanup is skipped.
        if (waiter.granted >= 0) {
            break;
        }
        const Waitable::Take take = object.TryTake(waiter.thread);
        if (take != Waitable::Take::None) {
            waiter.granted = static_cast<std::int32_t>(registered);
            waiter.abandoned = take == Waitable::Take::Abandoned;
            break;
        }
        if (timeoutMs != 0) {
            try {
                object.waiters_.push_back({&waiter, registered});
            } catch (const std::bad_alloc&) {
                failed = true;
                break;
            }
        }
    }

    if (timeoutMs != 0 && !failed) {
        std::unique_lock guard(waiter.lock);
        const auto granted = [&waiter] { return waiter.granted >= 0; };
        if (timeoutMs == kInfinite) {
            waiter.wake.wait(guard, granted);
        } else {
            waiter.wake.wait_until(guard, start + std::chrono::milliseconds(timeoutMs), granted);
        }
    }

    // Every list the waiter joined must drop it before this stack-allocated Waiter goes away.
    for (std::uint32_t i = 0; i < registered && timeoutMs != 0; ++i) {
        Waitable& object = *objects[i];
        std::lock_guard objectGuard(object.lock_);
        auto& list = object.waiters_;
        list.erase(std::find_if(list.begin(), list.end(),
                                [&waiter](const Waitable::Entry& e) { return e.waiter == &waiter; }));
    }

    // No object can reach the waiter any more: what it holds now is final, even after a failure.
    std::int32_t granted;
    bool abandoned;
    {
        std::lock_guard guard(waiter.lock);
        granted = waiter.granted;
        abandoned = waiter.abandoned;
    }
    if (granted < 0) {
        return failed ? kWaitFailed : kWaitTimeout;
    }
    objects[granted]->OnTaken();
    return Result(granted, abandoned);
}

}  // namespace platform
