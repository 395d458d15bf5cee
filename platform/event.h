#pragma once

#include "platform/waitable.h"

namespace platform {

class Event final : public Waitable {
public:
    explicit Event(bool manualReset, bool initiallySet = false);

    bool Set();
    bool Reset();
    bool IsManualReset() const noexcept { return manualReset_; }

private:
    Take TryTake(std::thread::id who) override;

    const bool manualReset_;
    bool set_;
};

}  // namespace platform
