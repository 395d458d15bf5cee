/*
 * Forwards waits on framework sync objects to the shared platform handle each one wraps, and
 * builds a wait on several objects by collecting their native handles into a fixed array for one
 * platform call.
 */
#include "framework/common/waitable_sync_object.h"

#include <array>

namespace zorSync {

std::int32_t CzorWaitableSyncObject::Wait(std::uint32_t timeoutMs) {
    return handle_->Wait(timeoutMs);
}

std::int32_t CzorWaitableSyncObject::WaitForever() {
    return Wait(kInfinite);
}

std::int32_t WaitForAny(std::uint32_t count, CzorWaitableSyncObject* const* objects, std::uint32_t timeoutMs) {
    if (count == 0 || count > platform::kMaxWaitObjects || objects == nullptr) {
        return kWaitFailed;
    }
    // Only the first count slots are filled; the checks above keep count within the array.
    std::array<platform::Waitable*, platform::kMaxWaitObjects> handles;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (objects[i] == nullptr) {
            return kWaitFailed;
        }
        handles[i] = &objects[i]->Native();
    }
    return platform::WaitForAny(count, handles.data(), timeoutMs);
}

std::int32_t WaitForAny(std::uint32_t count, CzorWaitableSyncObject* const* objects) {
    return WaitForAny(count, objects, kInfinite);
}

}  // namespace zorSync
