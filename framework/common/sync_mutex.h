#pragma once

#include <memory>

#include "framework/common/waitable_sync_object.h"
#include "platform/mutex.h"

namespace zorSync {

// Owned by the thread whose wait took it; only that thread may release it.
class CzorMutex : public CzorNamedSyncObject {
public:
    explicit CzorMutex(std::shared_ptr<platform::Mutex> mutex) noexcept
        : CzorNamedSyncObject(mutex), mutex_(mutex.get()) {}

    bool Release() { return mutex_->Release(); }

private:
    platform::Mutex* mutex_;
};

}  // namespace zorSync
