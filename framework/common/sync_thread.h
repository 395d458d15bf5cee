#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "framework/common/waitable_sync_object.h"
#include "platform/thread.h"

namespace zorSync {

// A worker thread that can be waited for, alone or in a WaitForAny set; signalled once its body
// has returned. Destroying it does not stop the thread.
class CzorThread : public CzorWaitableSyncObject {
public:
    // Null when the thread cannot be started.
    static std::unique_ptr<CzorThread> Start(std::function<void()> body);

    std::thread::id Id() const noexcept { return thread_->Id(); }
    bool IsCurrent() const noexcept { return thread_->IsCurrent(); }

private:
    explicit CzorThread(std::shared_ptr<platform::Thread> thread) noexcept
        : CzorWaitableSyncObject(thread), thread_(thread.get()) {}

    platform::Thread* thread_;
};

}  // namespace zorSync
