#pragma once

#include <mutex>

namespace platform {

// Recursive for its owner, like the lock it stands in for.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace platform
