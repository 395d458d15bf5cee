/*
 * Free functions over MessageTarget, which is reference-counted and tied to its creator thread's
 * queue: each target keeps a queue reference, and each post adds a target reference that the queue
 * gives back once the message is dispatched or dropped.
 */
#include "platform/message_target.h"

#include <new>

#include "platform/thread_message_queue.h"

namespace platform {

MessageTarget* CreateMessageTarget(MessageProc proc, void* userData) noexcept {
    detail::ThreadMessageQueue* queue = detail::ThreadMessageQueue::Current();
    if (queue == nullptr || proc == nullptr) return nullptr;
    auto* target = new (std::nothrow) MessageTarget{};
    if (target == nullptr) return nullptr;
    target->proc = proc;
    target->userData = userData;
    target->queue = queue;
    queue->AddRef();
    return target;
}

void DestroyMessageTarget(MessageTarget* target) noexcept {
    if (target == nullptr) return;
    // Flagging before dropping the creator's reference makes the owner skip messages still queued,
    // whose references keep the memory alive.
    target->destroyed.store(true, std::memory_order_release);
    target->Release();
}

void HoldMessageTarget(MessageTarget* target) noexcept {
    target->refs.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseMessageTarget(MessageTarget* target) noexcept {
    target->Release();
}

bool IsMessageTargetLive(const MessageTarget* target) noexcept {
    return target != nullptr && !target->destroyed.load(std::memory_order_acquire) && !target->queue->Ended();
}

bool PostMessageTo(MessageTarget* target, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) noexcept {
    if (target == nullptr || target->destroyed.load(std::memory_order_acquire)) return false;
    // This reference passes to the queue only when Post succeeds; otherwise it is given back at
    // once.
    target->refs.fetch_add(1, std::memory_order_relaxed);
    if (target->queue->Post({target, message, wParam, lParam})) return true;
    target->Release();
    return false;
}

}  // namespace platform
