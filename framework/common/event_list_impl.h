/*
 * Implements the event list as a singly linked stack of heap nodes: Hook pushes at the head, so
 * Raise walks newest first and Unhook finds the newest match first. Removal during a Raise only
 * marks the node. The Raise whose guard brings the depth back to zero then sweeps the marked
 * nodes, so no node is freed under a running walk.
 */
#pragma once

// Template bodies of CzorEventList; include event_list.h instead.

namespace zorCommon {

template <typename... Args>
CzorEventList<Args...>::~CzorEventList() {
    while (head_ != nullptr) {
        Node* next = head_->next;
        delete head_;
        head_ = next;
    }
}

template <typename... Args>
template <typename T, typename Base>
requires std::derived_from<T, Base> std::int32_t CzorEventList<Args...>::Hook(T* target,
                                                                              void (Base::*handler)(Args...)) {
    // The node calls through the Base pointer but keeps the T pointer as an untyped key, so Unhook
    // and UnhookAll match by the object that was hooked.
    auto* node = new MemberNode<Base>(target, handler);
    node->target = target;
    node->next = head_;
    head_ = node;
    return 0;
}

template <typename... Args>
template <typename T, typename Base>
requires std::derived_from<T, Base> std::int32_t CzorEventList<Args...>::Unhook(T* target,
                                                                                void (Base::*handler)(Args...)) {
    for (Node** link = &head_; *link != nullptr; link = &(*link)->next) {
        Node* node = *link;
        if (node->unhooked || node->target != static_cast<const void*>(target)) {
            continue;
        }
        // One target may hold handlers of different Base types; the cast rejects nodes of another
        // Base before the handler comparison.
        auto* member = dynamic_cast<MemberNode<Base>*>(node);
        if (member != nullptr && member->handler == handler) {
            Remove(link);
            return 0;
        }
    }
    return 1;
}

template <typename... Args>
void CzorEventList<Args...>::UnhookAll(const void* target) {
    Node** link = &head_;
    while (*link != nullptr) {
        Node* node = *link;
        if (!node->unhooked && node->target == target) {
            Remove(link);
        }
        // If Remove unlinked the node, *link already holds its successor and must not advance; a
        // node only marked stays linked and is stepped over.
        if (*link == node) {
            link = &node->next;
        }
    }
}

template <typename... Args>
void CzorEventList<Args...>::Raise(Args... args) {
    struct Depth {
        CzorEventList& list;
        explicit Depth(CzorEventList& l) : list(l) { list.raising_.fetch_add(1, std::memory_order_acq_rel); }
        ~Depth() {
            // Only the call that drops the depth from 1 to 0 sweeps; e.g. a handler raising again
            // nests to 2, and its return to 1 leaves marked nodes for the outer call.
            if (list.raising_.fetch_sub(1, std::memory_order_acq_rel) == 1 && list.pendingSweep_) {
                list.Sweep();
            }
        }
    } depth(*this);

    // Nodes unhooked meanwhile stay linked until the sweep, so `next` is always valid here.
    for (Node* node = head_; node != nullptr; node = node->next) {
        if (!node->unhooked) {
            node->Invoke(args...);
        }
    }
}

template <typename... Args>
bool CzorEventList<Args...>::Empty() const noexcept {
    for (const Node* node = head_; node != nullptr; node = node->next) {
        if (!node->unhooked) {
            return false;
        }
    }
    return true;
}

template <typename... Args>
void CzorEventList<Args...>::Remove(Node** link) {
    Node* node = *link;
    if (raising_.load(std::memory_order_acquire) > 0) {
        node->unhooked = true;
        pendingSweep_ = true;
        return;
    }
    *link = node->next;
    delete node;
}

template <typename... Args>
void CzorEventList<Args...>::Sweep() {
    pendingSweep_ = false;
    Node** link = &head_;
    while (*link != nullptr) {
        Node* node = *link;
        if (node->unhooked) {
            *link = node->next;
            delete node;
        } else {
            link = &node->next;
        }
    }
}

}  // namespace zorCommon
