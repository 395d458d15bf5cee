#pragma once

#include "framework/common/sync_object.h"
#include "platform/critical_section.h"

namespace zorSync {

// Recursive for the thread that holds it.
class CzorCriticalSection : public CzorSyncObject {
public:
    void Enter() { section_.Enter(); }
    void Leave() { section_.Leave(); }

private:
    platform::CriticalSection section_;
};

// Holds a critical section for the life of a scope.
class CzorLock {
public:
    explicit CzorLock(CzorCriticalSection& section) : section_(section) { section_.Enter(); }
    ~CzorLock() { section_.Leave(); }

    CzorLock(const CzorLock&) = delete;
    CzorLock& operator=(const CzorLock&) = delete;

private:
    CzorCriticalSection& section_;
};

}  // namespace zorSync
