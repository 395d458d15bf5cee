#include "framework/common/message_receiver.h"

#include <algorithm>
#include <new>

#include "framework/common/hidden_window.h"
#include "framework/common/message_broadcaster.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "platform/registered_message.h"
#include "platform/thread_check.h"
#include "platform/tick_count.h"

namespace zorCommon {

namespace {

std::atomic<std::int32_t> g_lastReceiverId{0};

}  // namespace

CzorMessageReceiver::CzorMessageReceiver() noexcept : id_(g_lastReceiverId.fetch_add(1) + 1) {}

CzorMessageReceiver::~CzorMessageReceiver() {
    if (IsOpened()) Close();
    WaitForEndingThreads();
}

std::int32_t CzorMessageReceiver::Open(std::int32_t mode) {
    if (IsOpened()) return ZOR_ERR_RECEIVER_ALREADY_OPENED;
    if (mode != kReceiverWindowMode && mode != kReceiverThreadMode) return ZOR_ERR_RECEIVER_MODE;
    {
        zorSync::CzorLock guard(lock_);
        ownerThread_ = std::this_thread::get_id();
        mode_ = mode;
    }
    std::int32_t result = mode == kReceiverWindowMode ? OpenWindow() : OpenThread();
    if (result == ZOR_ERR_SUCCESS) {
        {
            zorSync::CzorLock guard(lock_);
            opened_.store(true, std::memory_order_release);
        }
        // Not under lock_: the broadcaster's locks come first in the lock order.
        result = Register(this);
        if (result != ZOR_ERR_SUCCESS) {
            {
                zorSync::CzorLock guard(lock_);
                opened_.store(false, std::memory_order_release);
                serial_.fetch_add(1, std::memory_order_acq_rel);
            }
            CloseDelivery();
            ReleaseQueued();
        }
    }
    if (result != ZOR_ERR_SUCCESS) {
        zorSync::CzorLock guard(lock_);
        ownerThread_ = {};
    }
    return result;
}

std::int32_t CzorMessageReceiver::OpenWindow() {
    windowMessage_ = platform::RegisterMessage("ZOR_MESSAGING_MESSAGE");
    if (windowMessage_ == 0) return ZOR_ERR_RECEIVER_WINDOW_MESSAGE;
    window_ = CreateHiddenWindow(&CzorMessageReceiver::WindowProc, this);
    if (window_ == nullptr) {
        windowMessage_ = 0;
        return ZOR_ERR_RECEIVER_WINDOW;
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorMessageReceiver::OpenThread() {
    messageEvent_ = zorSync::CreateAutoResetEvent();
    if (!messageEvent_) return ZOR_ERR_RECEIVER_WINDOW;
    stopEvent_ = zorSync::CreateManualResetEvent();
    if (!stopEvent_) {
        messageEvent_.reset();
        return ZOR_ERR_RECEIVER_STOP_EVENT;
    }
    WaitForEndingThreads();
    // Left is the delivery thread reopening from its own handler: the new thread delivers only once
    // that one has left the handler, so one message is delivered at a time.
    std::vector<std::shared_ptr<zorSync::CzorThread>> before;
    {
        zorSync::CzorLock guard(lock_);
        before = endingThreads_;
    }
    const std::uint32_t serial = serial_.load(std::memory_order_acquire);
    thread_ = zorSync::CzorThread::Start([this, serial, before = std::move(before)] { DeliveryLoop(serial, before); });
    if (!thread_) {
        messageEvent_.reset();
        stopEvent_.reset();
        return ZOR_ERR_RECEIVER_THREAD;
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorMessageReceiver::Close() {
    {
        zorSync::CzorLock guard(lock_);
        if (!opened_.load(std::memory_order_relaxed)) return ZOR_ERR_RECEIVER_NOT_OPENED;
        VONDREL_THREAD_CONTRACT(mode_ != kReceiverWindowMode || ownerThread_ == std::this_thread::get_id() ||
                                    !platform::IsMessageTargetLive(window_),
                                "a window-mode receiver closes on its owner thread");
        if (mode_ == kReceiverThreadMode && thread_->IsCurrent()) {
            // Closed from a handler: the loop ends by itself once the handler returns, as the
            // serial moves on. Until then the thread still runs in this object.
            try {
                endingThreads_.push_back(std::move(thread_));
            } catch (const std::bad_alloc&) {
                thread_.reset();
            }
        }
        opened_.store(false, std::memory_order_release);
        serial_.fetch_add(1, std::memory_order_acq_rel);
    }
    Unregister(this);
    CloseDelivery();
    ReleaseQueued();
    zorSync::CzorLock guard(lock_);
    ownerThread_ = {};
    return ZOR_ERR_SUCCESS;
}

void CzorMessageReceiver::CloseDelivery() {
    if (mode_ == kReceiverWindowMode) {
        // Destroyed at once rather than through a posted close: after Close nothing queued for
        // the window can reach this object, even if it is freed right away.
        DestroyHiddenWindow(window_);
        window_ = nullptr;
        windowMessage_ = 0;
        return;
    }
    stopEvent_->Set();
    // None when closed from the delivery thread itself, which Close has listed as ending.
    if (thread_) {
        thread_->WaitForever();
        thread_.reset();
    }
    messageEvent_.reset();
    stopEvent_.reset();
}

void CzorMessageReceiver::WaitForEndingThreads() {
    std::vector<std::shared_ptr<zorSync::CzorThread>> ending;
    {
        zorSync::CzorLock guard(lock_);
        std::erase_if(endingThreads_, [&](std::shared_ptr<zorSync::CzorThread>& thread) {
            if (thread->IsCurrent()) return false;
            ending.push_back(std::move(thread));
            return true;
        });
    }
    for (const std::shared_ptr<zorSync::CzorThread>& thread : ending)
        thread->WaitForever();
}

void CzorMessageReceiver::ReleaseQueued() {
    {
        zorSync::CzorLock guard(lock_);
        for (CzorMessage* message : queue_)
            message->Release();
        queue_.clear();
        wakePending_ = false;
    }
    // No drain runs elsewhere now: it is either below us on this thread or its thread has ended.
    for (std::size_t i = deliverPos_; i < delivering_.size(); ++i)
        delivering_[i]->Release();
    delivering_.clear();
    deliverPos_ = 0;
}

std::int32_t CzorMessageReceiver::Post(CzorMessage* message) {
    if (message == nullptr) return ZOR_ERR_INVALID_ARGUMENT;
    const std::uint32_t now = platform::GetTickCount();
    platform::MessageTarget* wake = nullptr;
    std::uint32_t wakeMessage = 0;
    {
        zorSync::CzorLock guard(lock_);
        if (!opened_.load(std::memory_order_relaxed)) return ZOR_ERR_RECEIVER_NOT_OPENED_POST;
        message->AddRef();
        message->queueTime_.store(now, std::memory_order_relaxed);
        try {
            queue_.push_back(message);
        } catch (const std::bad_alloc&) {
            Unqueue(message);
            return ZOR_ERR_OUT_OF_MEMORY;
        }
        // One wake-up covers everything queued until the drain takes the queue, as long as the owner
        // thread is there to take it.
        bool woken;
        if (mode_ == kReceiverWindowMode) {
            woken = !wakePending_ || platform::IsMessageTargetLive(window_);
            if (!wakePending_) {
                // Posted once the lock is free: the owner, woken at once, would otherwise find
                // the lock still held here and sleep on it.
                wake = window_;
                wakeMessage = windowMessage_;
                platform::HoldMessageTarget(wake);
            }
        } else {
            woken = wakePending_ || messageEvent_->Set();
        }
        if (!woken) {
            queue_.pop_back();
            Unqueue(message);
            return ZOR_ERR_RECEIVER_POST;
        }
        wakePending_ = true;
    }
    if (wake == nullptr) return ZOR_ERR_SUCCESS;
    const bool posted = platform::PostMessageTo(wake, wakeMessage, 1, 0);
    platform::ReleaseMessageTarget(wake);
    if (posted) return ZOR_ERR_SUCCESS;
    // The window is gone or its thread's queue is full. Unless Close has released it already, the
    // message leaves the queue; anything posted meanwhile relied on this wake-up and gets another.
    zorSync::CzorLock guard(lock_);
    const auto queued = std::find(queue_.begin(), queue_.end(), message);
    if (queued != queue_.end()) {
        queue_.erase(queued);
        Unqueue(message);
    }
    wakePending_ = opened_.load(std::memory_order_relaxed) && !queue_.empty() &&
                   platform::PostMessageTo(window_, windowMessage_, 1, 0);
    return ZOR_ERR_RECEIVER_POST;
}

void CzorMessageReceiver::Unqueue(CzorMessage* message) {
    message->queueTime_.store(0, std::memory_order_relaxed);
    message->Release();
}

void CzorMessageReceiver::DoMessage(CzorMessage* message) {
    OnMessage.Raise(this, message);
}

void CzorMessageReceiver::WindowProc(void* self, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
    auto* receiver = static_cast<CzorMessageReceiver*>(self);
    if (message == receiver->windowMessage_ && wParam == 1) receiver->Drain();
}

void CzorMessageReceiver::DeliveryLoop(std::uint32_t serial,
                                       const std::vector<std::shared_ptr<zorSync::CzorThread>>& before) {
    zorSync::CzorWaitableSyncObject* const events[] = {messageEvent_.get(), stopEvent_.get()};
    for (const std::shared_ptr<zorSync::CzorThread>& thread : before) {
        zorSync::CzorWaitableSyncObject* const previous[] = {thread.get(), stopEvent_.get()};
        if (zorSync::WaitForAny(2, previous) != 0) return;
    }
    while (zorSync::WaitForAny(2, events) == 0) {
        Drain();
        if (serial_.load(std::memory_order_acquire) != serial) return;
    }
}

void CzorMessageReceiver::Drain() {
    const std::uint32_t serial = serial_.load(std::memory_order_acquire);
    if (!IsOpened()) return;
    bool taken = false;
    for (;;) {
        if (deliverPos_ == delivering_.size()) {
            if (taken) return;
            taken = true;
            delivering_.clear();
            deliverPos_ = 0;
            zorSync::CzorLock guard(lock_);
            delivering_.swap(queue_);
            wakePending_ = false;
            continue;
        }
        CzorMessage* message = delivering_[deliverPos_++];
        message->processTime_.store(platform::GetTickCount(), std::memory_order_relaxed);
        DoMessage(message);
        message->Release();
        // Closed meanwhile, by the handler or from another thread: the rest of the batch is
        // Close's to release.
        if (serial_.load(std::memory_order_acquire) != serial) return;
    }
}

bool CzorMessageReceiver::DeliversOnCallingThread() {
    zorSync::CzorLock guard(lock_);
    return opened_.load(std::memory_order_relaxed) && mode_ == kReceiverWindowMode &&
           ownerThread_ == std::this_thread::get_id();
}

}  // namespace zorCommon
