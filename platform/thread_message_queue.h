#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/message_target.h"

// Internal to the message layer: the queue every thread gets on first use of it.
namespace platform::detail {

class ThreadMessageQueue;

}  // namespace platform::detail

namespace platform {

struct MessageTarget {
    // One reference for the creator, one per queued message, so a destroyed target stays valid
    // memory until the owner thread has skipped what was queued for it.
    std::atomic<int> refs{1};
    std::atomic<bool> destroyed{false};
    MessageProc proc;
    void* userData;
    detail::ThreadMessageQueue* queue;

    void Release() noexcept;
};

}  // namespace platform

namespace platform::detail {

struct QueuedMessage {
    MessageTarget* target;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class ThreadMessageQueue {
public:
    // The calling thread's queue, created on first use; nullptr when no eventfd can be made.
    static ThreadMessageQueue* Current() noexcept;

    ThreadMessageQueue(const ThreadMessageQueue&) = delete;
    ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;

    void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;

    // The entry's target reference passes to the queue on success only.
    bool Post(const QueuedMessage& entry) noexcept;
    std::size_t Pump() noexcept;
    int WakeFd() const noexcept { return wakeFd_; }
    bool Ended() const noexcept { return ended_.load(std::memory_order_acquire); }

private:
    explicit ThreadMessageQueue(int wakeFd) noexcept : wakeFd_(wakeFd) {}
    ~ThreadMessageQueue();

    friend struct QueueOwner;
    void OwnerEnded() noexcept;
    std::size_t DispatchBatch() noexcept;

    std::atomic<int> refs_{1};
    const int wakeFd_;
    std::mutex lock_;
    std::vector<QueuedMessage> pending_;  // guarded by lock_
    bool wakePending_ = false;            // guarded by lock_; the eventfd holds a count
    std::atomic<bool> ended_{false};      // written under lock_
    // Owner thread only: the messages being dispatched. A nested pump continues this batch before
    // taking new ones, which keeps posting order across nesting.
    std::vector<QueuedMessage> batch_;
    std::size_t batchPos_ = 0;
};

}  // namespace platform::detail
