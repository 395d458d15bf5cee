#include "platform/thread.h"

#include <system_error>

#include "platform/mutex.h"

namespace platform {

std::shared_ptr<Thread> Thread::Start(std::function<void()> body) {
    if (!body) {
        return nullptr;
    }
    std::shared_ptr<Thread> thread(new Thread);
    // Holding the lock until id_ is stored keeps the body from seeing it unset.
    std::lock_guard guard(thread->lock_);
    try {
        thread->thread_ = std::thread([self = thread, body = std::move(body)]() mutable {
            { std::lock_guard started(self->lock_); }
            body();
            body = nullptr;
            self->Finish();
            self.reset();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    thread->id_ = thread->thread_.get_id();
    return thread;
}

Thread::~Thread() {
    // The thread holds a reference until it has finished, so from any other thread this only
    // waits for its last clean-up.
    if (thread_.joinable()) {
        if (IsCurrent()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void Thread::Finish() {
    AbandonMutexesOfThisThread();
    std::lock_guard guard(lock_);
    ended_ = true;
    OfferToWaiters();
}

Waitable::Take Thread::TryTake(std::thread::id) {
    return ended_ ? Take::Taken : Take::None;
}

}  // namespace platform
