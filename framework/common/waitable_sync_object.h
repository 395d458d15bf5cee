#pragma once

#include <cstdint>
#include <memory>

#include "framework/common/sync_object.h"
#include "platform/waitable.h"

namespace zorSync {

inline constexpr std::uint32_t kInfinite = platform::kInfinite;
inline constexpr std::int32_t kWaitSignalled = platform::kWaitObject0;
inline constexpr std::int32_t kWaitAbandoned = platform::kWaitAbandoned0;
inline constexpr std::int32_t kWaitTimeout = platform::kWaitTimeout;
inline constexpr std::int32_t kWaitFailed = platform::kWaitFailed;

class CzorWaitableSyncObject : public CzorSyncObject {
public:
    // 0 signalled, 128 abandoned mutex, 258 time-out, -1 failure.
    virtual std::int32_t Wait(std::uint32_t timeoutMs);
    virtual std::int32_t WaitForever();

    platform::Waitable& Native() const noexcept { return *handle_; }

protected:
    explicit CzorWaitableSyncObject(std::shared_ptr<platform::Waitable> handle) noexcept : handle_(std::move(handle)) {}

private:
    std::shared_ptr<platform::Waitable> handle_;
};

class CzorNamedSyncObject : public CzorWaitableSyncObject {
protected:
    using CzorWaitableSyncObject::CzorWaitableSyncObject;
};

// Index 0..count-1 of the signalled object, 128 + index of an abandoned mutex, 258 on time-out,
// -1 when count is 0 or above 64, the array or an entry is missing, or the wait fails.
std::int32_t WaitForAny(std::uint32_t count, CzorWaitableSyncObject* const* objects, std::uint32_t timeoutMs);
std::int32_t WaitForAny(std::uint32_t count, CzorWaitableSyncObject* const* objects);

}  // namespace zorSync
