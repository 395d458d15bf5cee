#pragma once

#include <memory>
#include <string_view>

#include "framework/common/sync_mutex.h"

namespace zorBluetooth {

// Creates a named mutex and holds it for the object's life; the name goes with the last holder.
class CzorBlueSoleilNamedLock {
public:
    explicit CzorBlueSoleilNamedLock(std::string_view name);
    ~CzorBlueSoleilNamedLock();
    CzorBlueSoleilNamedLock(const CzorBlueSoleilNamedLock&) = delete;
    CzorBlueSoleilNamedLock& operator=(const CzorBlueSoleilNamedLock&) = delete;

    // False when the mutex could not be made or taken.
    bool Held() const noexcept { return held_; }

private:
    std::unique_ptr<zorSync::CzorMutex> mutex_;
    bool held_ = false;
};

}  // namespace zorBluetooth
