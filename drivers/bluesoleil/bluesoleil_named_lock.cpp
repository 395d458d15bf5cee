/*
 * Blocks on a named mutex at construction and releases it at destruction, but only when the wait
 * took it.
 */
#include "drivers/bluesoleil/bluesoleil_named_lock.h"

#include "framework/common/sync_factory.h"
#include "framework/common/waitable_sync_object.h"

namespace zorBluetooth {

CzorBlueSoleilNamedLock::CzorBlueSoleilNamedLock(std::string_view name) : mutex_(zorSync::CreateNamedMutex(name)) {
    if (!mutex_) return;
    const std::int32_t taken = mutex_->WaitForever();
    // An abandoned wait counts as held too, so the destructor releases it.
    held_ = taken == zorSync::kWaitSignalled || taken == zorSync::kWaitAbandoned;
}

CzorBlueSoleilNamedLock::~CzorBlueSoleilNamedLock() {
    if (held_) mutex_->Release();
}

}  // namespace zorBluetooth
