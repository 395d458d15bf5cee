/*
 * Implements the per-thread queue: any thread posts into pending_ under lock_ and writes the
 * eventfd, while the owner swaps pending_ into batch_ and dispatches it. Each queued message holds
 * a target reference, each target a queue reference, and the thread_local QueueOwner the first
 * queue reference, so whichever goes last deletes the queue.
 */
#include "platform/thread_message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

#include "platform/thread_check.h"

namespace platform {

void MessageTarget::Release() noexcept {
    // The last reference gives back the queue reference taken at creation and deletes the target.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        queue->Release();
        delete this;
    }
}

}  // namespace platform

namespace platform::detail {

namespace {

void ReleaseTargets(const std::vector<QueuedMessage>& entries, std::size_t from) noexcept {
    for (std::size_t i = from; i < entries.size(); ++i)
        entries[i].target->Release();
}

}  // namespace

// Ends the queue with its thread: later posts fail, and what was queued is dropped.
struct QueueOwner {
    ThreadMessageQueue* queue = nullptr;
    ~QueueOwner() {
        if (queue != nullptr) queue->OwnerEnded();
        queue = nullptr;
    }
};

namespace {
thread_local QueueOwner t_owner;
}  // namespace

ThreadMessageQueue* ThreadMessageQueue::Current() noexcept {
    if (t_owner.queue == nullptr) {
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) return nullptr;
        // The queue starts with one reference, held by t_owner until the thread ends.
        t_owner.queue = new (std::nothrow) ThreadMessageQueue(fd);
        if (t_owner.queue == nullptr) close(fd);
    }
    return t_owner.queue;
}

ThreadMessageQueue::~ThreadMessageQueue() {
    close(wakeFd_);
}

void ThreadMessageQueue::Release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool ThreadMessageQueue::Post(const QueuedMessage& entry) noexcept {
    bool wake;
    {
        std::lock_guard guard(lock_);
        if (ended_.load(std::memory_order_relaxed) || pending_.size() >= kMaxPendingMessages) return false;
        try {
            pending_.push_back(entry);
        } catch (...) {
            return false;
        }
        // Only the post that finds no wake pending writes the eventfd, so the counter grows by at
        // most one between pumps.
        wake = !wakePending_;
        wakePending_ = true;
    }
    if (wake) {
        const std::uint64_t one = 1;
        // Cannot fail short of a counter overflow, which one write per pump rules out.
        [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    }
    return true;
}

std::size_t ThreadMessageQueue::DispatchBatch() noexcept {
    std::size_t dispatched = 0;
    while (batchPos_ < batch_.size()) {
        // The position advances before the procedure runs, so a nested Pump from inside it resumes
        // at the next message rather than repeating this one.
        const QueuedMessage entry = batch_[batchPos_++];
        MessageTarget* target = entry.target;
        if (!target->destroyed.load(std::memory_order_acquire)) {
            target->proc(target->userData, entry.message, entry.wParam, entry.lParam);
            ++dispatched;
        }
        // The reference the message held is given back whether or not it was dispatched.
        target->Release();
    }
    return dispatched;
}

std::size_t ThreadMessageQueue::Pump() noexcept {
    VONDREL_THREAD_CONTRACT(t_owner.queue == this, "owner thread only");
    std::size_t dispatched = DispatchBatch();
    // Clear the descriptor before taking the batch: a post racing with us then either lands in
    // this batch or writes the descriptor again, never neither.
    std::uint64_t count;
    [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
    batch_.clear();
    batchPos_ = 0;
    {
        std::lock_guard guard(lock_);
        std::swap(pending_, batch_);
        wakePending_ = false;
    }
    return dispatched + DispatchBatch();
}

void ThreadMessageQueue::OwnerEnded() noexcept {
    std::vector<QueuedMessage> dropped;
    {
        std::lock_guard guard(lock_);
        ended_.store(true, std::memory_order_release);
        std::swap(pending_, dropped);
    }
    ReleaseTargets(dropped, 0);
    // Messages of a batch cut short still hold target references, from batchPos_ on.
    ReleaseTargets(batch_, batchPos_);
    batch_.clear();
    batchPos_ = 0;
    // Drops the owner's reference; targets still alive keep the queue until they are released.
    Release();
}

}  // namespace platform::detail
