#pragma once

#include <memory>

#include "platform/waitable.h"

namespace platform {

// A mutex owned by the thread that waited for it, recursive for that thread. When the owner
// ends while holding it, the next waiter gets it with the abandoned code.
class Mutex final : public Waitable, public std::enable_shared_from_this<Mutex> {
public:
    static std::shared_ptr<Mutex> Create();

    // False when the calling thread does not own it.
    bool Release();

private:
    Mutex() = default;

    Take TryTake(std::thread::id who) override;
    void OnTaken() override;
    void AbandonBy(std::thread::id who);

    friend void AbandonMutexesOfThisThread();

    std::thread::id owner_;
    std::uint32_t depth_ = 0;
    bool abandoned_ = false;
};

// Gives up every mutex the calling thread still holds; runs by itself when a thread ends.
void AbandonMutexesOfThisThread();

}  // namespace platform
