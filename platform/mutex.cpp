/*
 * Recursive mutex that tracks ownership per thread: TryTake and Release keep owner_ and depth_
 * under lock_, OnTaken lists the mutex in a thread_local vector on a first take, and that vector's
 * destructor at thread exit abandons whatever is still held so the next waiter gets
 * Take::Abandoned.
 */
#include "platform/mutex.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// The mutexes this thread owns, each once however deep; given up when the thread ends.
struct OwnedMutexes {
    std::vector<std::shared_ptr<Mutex>> held;

    ~OwnedMutexes() { AbandonMutexesOfThisThread(); }
};

thread_local OwnedMutexes owned;

}  // namespace

std::shared_ptr<Mutex> Mutex::Create() {
    return std::shared_ptr<Mutex>(new Mutex);
}

bool Mutex::Release() {
    {
        std::lock_guard guard(lock_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id()) {
            return false;
        }
        if (--depth_ > 0) {
            return true;
        }
        owner_ = {};
        OfferToWaiters();
    }
    auto& held = owned.held;
    // The entry that OnTaken added on the first take is removed here, only once the depth is back
    // to zero.
    held.erase(std::find_if(held.begin(), held.end(), [this](const auto& m) { return m.get() == this; }));
    return true;
}

Waitable::Take Mutex::TryTake(std::thread::id who) {
    if (depth_ == 0) {
        owner_ = who;
        depth_ = 1;
        if (abandoned_) {
            abandoned_ = false;
            // The abandoned flag is reported only to the one thread that takes the mutex next,
            // then cleared, so later takers see Taken.
            return Take::Abandoned;
        }
        return Take::Taken;
    }
    if (owner_ == who) {
        ++depth_;
        return Take::Taken;
    }
    return Take::None;
}

void Mutex::OnTaken() {
    {
        std::lock_guard guard(lock_);
        if (depth_ != 1) {
            return;
        }
    }
    owned.held.push_back(shared_from_this());
}

void Mutex::AbandonBy(std::thread::id who) {
    std::lock_guard guard(lock_);
    if (depth_ == 0 || owner_ != who) {
        return;
    }
    owner_ = {};
    depth_ = 0;
    abandoned_ = true;
    OfferToWaiters();
}

void AbandonMutexesOfThisThread() {
    const std::vector<std::shared_ptr<Mutex>> held = std::move(owned.held);
    owned.held.clear();
    for (const auto& mutex : held) {
        mutex->AbandonBy(std::this_thread::get_id());
    }
}

}  // namespace platform
