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
    // As Start, but the body waits for Resume, so the creator can publish the thread first.
    // Destroyed unresumed, the thread ends without running the body.
    static std::unique_ptr<CzorThread> StartSuspended(std::function<void()> body);

    ~CzorThread() override;

    void Resume();

    std::thread::id Id() const noexcept { return thread_->Id(); }
    bool IsCurrent() const noexcept { return thread_->IsCurrent(); }

private:
    struct Gate;

    CzorThread(std::shared_ptr<platform::Thread> thread, std::shared_ptr<Gate> gate) noexcept
        : CzorWaitableSyncObject(thread), thread_(thread.get()), gate_(std::move(gate)) {}

    void OpenGate(bool run);

    platform::Thread* thread_;
    std::shared_ptr<Gate> gate_;
};

}  // namespace zorSync
