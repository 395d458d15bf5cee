#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/waitable.h"

namespace platform {

// A thread that is a waitable object: signalled for good once its body has returned.
// Dropping the last reference to an unfinished thread lets it run on by itself.
class Thread final : public Waitable {
public:
    // Null for an empty body or when the system cannot start another thread.
    static std::shared_ptr<Thread> Start(std::function<void()> body);

    ~Thread() override;

    std::thread::id Id() const noexcept { return id_; }
    bool IsCurrent() const noexcept { return id_ == std::this_thread::get_id(); }

private:
    Thread() = default;

    Take TryTake(std::thread::id who) override;
    void Finish();

    std::thread thread_;
    std::thread::id id_;
    bool ended_ = false;
};

}  // namespace platform
