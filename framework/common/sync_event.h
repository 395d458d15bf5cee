/*
 * Thin event wrappers over platform::Event: Set and Reset forward to it, and the subclasses differ
 * only in type, plus a poll descriptor for the manual kind.
 */
#pragma once

#include <memory>

#include "framework/common/waitable_sync_object.h"
#include "platform/event.h"

namespace zorSync {

class CzorEvent : public CzorNamedSyncObject {
public:
    // The base receives event as an lvalue, so event is not moved from and event_ still reads its
    // pointer.
    explicit CzorEvent(std::shared_ptr<platform::Event> event) noexcept
        : CzorNamedSyncObject(event), event_(event.get()) {}

    bool Set() { return event_->Set(); }
    bool Reset() { return event_->Reset(); }

protected:
    platform::Event& Event() const noexcept { return *event_; }

private:
    platform::Event* event_;
};

class CzorAutoResetEvent : public CzorEvent {
public:
    using CzorEvent::CzorEvent;
};

class CzorManualResetEvent : public CzorEvent {
public:
    using CzorEvent::CzorEvent;

    // Polls readable while the event is set; -1 when none can be made.
    int PollDescriptor() { return Event().PollDescriptor(); }
};

}  // namespace zorSync
