#pragma once

#include <concepts>
#include <cstdint>

#include "framework/common/critical_section.h"
#include "framework/common/event_list.h"

namespace zorBluetooth {

// An event of the dongle's device object. It is raised on the port's reader thread while
// subscribers hook and unhook from their own threads, so every access holds the device's
// subscription lock; once Unhook has returned, the handler is neither running nor called again.
// A handler must not wait for a thread that may be hooking or unhooking at that moment.
template <typename Owner, typename... Args>
class CzorBled112Event {
public:
    explicit CzorBled112Event(zorSync::CzorCriticalSection& lock) : lock_(lock) {}

    template <typename T, typename Base>
    requires std::derived_from<T, Base> std::int32_t Hook(T* target, void (Base::*handler)(Owner*, Args...)) {
        zorSync::CzorLock hold(lock_);
        return list_.Hook(target, handler);
    }

    template <typename T, typename Base>
    requires std::derived_from<T, Base> std::int32_t Unhook(T* target, void (Base::*handler)(Owner*, Args...)) {
        zorSync::CzorLock hold(lock_);
        return list_.Unhook(target, handler);
    }

    void UnhookAll(const void* target) {
        zorSync::CzorLock hold(lock_);
        list_.UnhookAll(target);
    }

private:
    friend Owner;

    void Raise(Owner* sender, Args... args) {
        zorSync::CzorLock hold(lock_);
        list_.Raise(sender, args...);
    }

    zorSync::CzorCriticalSection& lock_;
    zorCommon::CzorEventList<Owner*, Args...> list_;
};

}  // namespace zorBluetooth
