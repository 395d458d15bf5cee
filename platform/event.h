#pragma once

#include "platform/waitable.h"

namespace platform {

class Event final : public Waitable {
public:
    explicit Event(bool manualReset, bool initiallySet = false);

    ~Event() override;

    bool Set();
    bool Reset();
    bool IsManualReset() const noexcept { return manualReset_; }
    // Manual-reset events: a descriptor that polls readable while the event is set, so that a
    // thread can wait for the event and a socket at once. Made on first use; -1 when it cannot be.
    int PollDescriptor();

private:
    Take TryTake(std::thread::id who) override;

    const bool manualReset_;
    bool set_;
    int pollFd_ = -1;  // guarded by lock_
};

}  // namespace platform
