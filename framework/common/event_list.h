#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>

namespace zorCommon {

// The handlers of one event: member functions of any class, called newest first. Arguments that
// handlers may change are references, so each handler sees what the one before it left.
// Hooking and unhooking happen on the raising thread; a handler may hook or unhook while the
// event is being raised: a node hooked then waits for the next raising, a node unhooked then is
// not called again and is freed once the outermost raising has finished.
template <typename... Args>
class CzorEventList {
public:
    CzorEventList() = default;
    CzorEventList(const CzorEventList&) = delete;
    CzorEventList& operator=(const CzorEventList&) = delete;
    ~CzorEventList();

    // Always 0. Hooking the same pair twice makes it run twice.
    template <typename T, typename Base>
    requires std::derived_from<T, Base> std::int32_t Hook(T* target, void (Base::*handler)(Args...));

    // 0 when the newest matching node was removed, 1 when none matched.
    template <typename T, typename Base>
    requires std::derived_from<T, Base> std::int32_t Unhook(T* target, void (Base::*handler)(Args...));

    // Removes every node of `target`, whatever its handler.
    void UnhookAll(const void* target);

    void Raise(Args... args);

    bool Empty() const noexcept;

private:
    struct Node {
        Node* next = nullptr;
        const void* target = nullptr;
        bool unhooked = false;

        virtual ~Node() = default;
        virtual void Invoke(Args... args) = 0;
    };

    template <typename Base>
    struct MemberNode final : Node {
        Base* object;
        void (Base::*handler)(Args...);

        MemberNode(Base* o, void (Base::*h)(Args...)) : object(o), handler(h) {}
        void Invoke(Args... args) override { (object->*handler)(args...); }
    };

    void Remove(Node** link);
    void Sweep();

    Node* head_ = nullptr;
    // Atomic: a thread-mode server raises its client events on each client's delivery thread.
    std::atomic<std::uint32_t> raising_{0};
    bool pendingSweep_ = false;
};

}  // namespace zorCommon

#include "framework/common/event_list_impl.h"
