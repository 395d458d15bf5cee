#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "framework/common/critical_section.h"
#include "framework/common/event_list.h"
#include "framework/common/message.h"
#include "framework/common/sync_event.h"
#include "framework/common/sync_thread.h"
#include "platform/message_target.h"

namespace zorCommon {

inline constexpr std::int32_t kReceiverThreadMode = 0;
inline constexpr std::int32_t kReceiverWindowMode = 1;

// Queues messages posted from any thread and hands them, in posting order, to its owner: in
// window mode on the thread that called Open, from that thread's message pump; in thread mode on
// a delivery thread of its own. Delivery runs with no lock held.
class CzorMessageReceiver {
public:
    CzorMessageReceiver() noexcept;
    CzorMessageReceiver(const CzorMessageReceiver&) = delete;
    CzorMessageReceiver& operator=(const CzorMessageReceiver&) = delete;
    // Not from one of its own handlers. A subclass that overrides DoMessage closes the receiver in
    // its own destructor.
    virtual ~CzorMessageReceiver();

    std::int32_t Open(std::int32_t mode = kReceiverWindowMode);
    // A window-mode receiver must be closed on its owner thread, or once that thread has ended.
    // Messages still queued are released undelivered; a delivery under way finishes, the rest of
    // its batch is dropped.
    std::int32_t Close();
    // Any thread. Takes its own reference; the caller keeps and releases its own.
    std::int32_t Post(CzorMessage* message);

    bool IsOpened() const noexcept { return opened_.load(std::memory_order_acquire); }
    std::int32_t Id() const noexcept { return id_; }

    // Handlers: void (T::*)(CzorMessageReceiver* sender, CzorMessage* message).
    CzorEventList<CzorMessageReceiver*, CzorMessage*> OnMessage;

protected:
    virtual void DoMessage(CzorMessage* message);

private:
    friend std::int32_t ProcessMessages();

    static void WindowProc(void* self, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    std::int32_t OpenWindow();
    std::int32_t OpenThread();
    void CloseDelivery();
    void ReleaseQueued();
    static void Unqueue(CzorMessage* message);
    void WaitForEndingThreads();
    void DeliveryLoop(std::uint32_t serial, const std::vector<std::shared_ptr<zorSync::CzorThread>>& before);
    void Drain();
    bool DeliversOnCallingThread();

    zorSync::CzorCriticalSection lock_;
    const std::int32_t id_;
    std::atomic<bool> opened_{false};
    // Advanced by every Close, so a drain or delivery thread of an earlier opening stops.
    std::atomic<std::uint32_t> serial_{0};
    std::int32_t mode_ = kReceiverWindowMode;
    std::thread::id ownerThread_;
    std::vector<CzorMessage*> queue_;  // guarded by lock_
    bool wakePending_ = false;         // guarded by lock_: the owner has been woken for queue_
    // Delivery context only: the batch being delivered. A nested drain (a handler that pumps)
    // continues it before taking new messages, which keeps posting order.
    std::vector<CzorMessage*> delivering_;
    std::size_t deliverPos_ = 0;

    std::unique_ptr<zorSync::CzorAutoResetEvent> messageEvent_;
    std::unique_ptr<zorSync::CzorManualResetEvent> stopEvent_;
    std::shared_ptr<zorSync::CzorThread> thread_;
    // Guarded by lock_: delivery threads closed from their own handlers, not yet waited for. One is
    // listed before the receiver shows closed, so an owner that then destroys it waits for it.
    std::vector<std::shared_ptr<zorSync::CzorThread>> endingThreads_;

    platform::MessageTarget* window_ = nullptr;
    std::uint32_t windowMessage_ = 0;
};

}  // namespace zorCommon
