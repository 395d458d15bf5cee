/*
 * Tests zorCommon::CzorEventList, a list of target and member-function handlers that are all
 * raised with the same arguments. Listener methods record each call as a name, a marker character
 * and the value they saw, and some change the list during a raise. The fixture's Raise clears the
 * record, raises with a mutable int and then appends the final value. The tests pin down
 * newest-first order, removal by exact pair or by target, and when changes made during a raise
 * take effect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/common/event_list.h"

namespace {

using Calls = std::vector<std::string>;
using Event = zorCommon::CzorEventList<void*, int&>;

// A handler object that records its calls and can act on the list while the event is raised.
struct Listener {
    std::string name;
    Calls* calls;
    Event* event = nullptr;
    Listener* victim = nullptr;
    Listener* recruit = nullptr;

    void Add(void*, int& value) {
        Record('+', value);
        value += 10;
    }
    void Double(void*, int& value) {
        Record('*', value);
        value *= 2;
    }
    void UnhookSelf(void*, int& value) {
        Record('u', value);
        event->Unhook(this, &Listener::UnhookSelf);
    }
    void UnhookVictim(void*, int& value) {
        Record('v', value);
        event->UnhookAll(victim);
    }
    void HookRecruit(void*, int& value) {
        Record('h', value);
        event->Hook(recruit, &Listener::Add);
    }

    // Entries read like "b*1", meaning listener b doubled a value of 1.
    void Record(char what, int value) { calls->push_back(name + what + std::to_string(value)); }
};

struct EventListTest : ::testing::Test {
    Calls calls;
    Event event;
    Listener a{"a", &calls, &event};
    Listener b{"b", &calls, &event};
    Listener c{"c", &calls, &event};

    // value is passed by reference, so each handler sees what the one before it left, and "=" plus
    // the final value closes the record.
    Calls Raise(int value = 1) {
        calls.clear();
        event.Raise(nullptr, value);
        calls.push_back("=" + std::to_string(value));
        return calls;
    }
};

TEST_F(EventListTest, NewestHandlerRunsFirstAndPassesItsValueOn) {
    EXPECT_EQ(Raise(), (Calls{"=1"}));
    event.Hook(&a, &Listener::Add);
    event.Hook(&b, &Listener::Double);
    // b was hooked last and runs first: 1 doubled is 2, and a adds 10 for 12.
    EXPECT_EQ(Raise(1), (Calls{"b*1", "a+2", "=12"}));
}

TEST_F(EventListTest, UnhookRemovesOneNodeOfTheExactPair) {
    event.Hook(&a, &Listener::Add);
    event.Hook(&a, &Listener::Add);
    event.Hook(&a, &Listener::Double);
    // Unhook returns 1 when no node matches the target and method, and 0 after removing one node.
    EXPECT_EQ(event.Unhook(&b, &Listener::Add), 1);
    EXPECT_EQ(event.Unhook(&a, &Listener::Add), 0);
    // One of a's two Add nodes remains: a doubles 1 to 2 and then adds 10 for 12.
    EXPECT_EQ(Raise(1), (Calls{"a*1", "a+2", "=12"}));
    EXPECT_EQ(event.Unhook(&a, &Listener::Add), 0);
    EXPECT_EQ(event.Unhook(&a, &Listener::Add), 1);
    EXPECT_EQ(Raise(1), (Calls{"a*1", "=2"}));
}

TEST_F(EventListTest, UnhookAllRemovesOnlyThatTargetsNodesOfThisList) {
    Event other;
    event.Hook(&a, &Listener::Add);
    event.Hook(&b, &Listener::Add);
    event.Hook(&a, &Listener::Double);
    other.Hook(&a, &Listener::Add);
    event.UnhookAll(&a);
    EXPECT_EQ(Raise(1), (Calls{"b+1", "=11"}));
    EXPECT_FALSE(other.Empty());
    event.UnhookAll(&b);
    EXPECT_TRUE(event.Empty());
}

TEST_F(EventListTest, HandlerMayUnhookItselfOrOthersWhileRaised) {
    event.Hook(&c, &Listener::Add);
    event.Hook(&b, &Listener::Add);
    event.Hook(&a, &Listener::UnhookVictim);
    event.Hook(&a, &Listener::UnhookSelf);
    a.victim = &b;
    // Newest first: UnhookSelf runs and removes itself, then UnhookVictim removes b before b's
    // turn, so only c adds, giving 1 + 10 = 11.
    EXPECT_EQ(Raise(1), (Calls{"au1", "av1", "c+1", "=11"}));
    EXPECT_EQ(Raise(1), (Calls{"av1", "c+1", "=11"}));
}

TEST_F(EventListTest, HandlerHookedWhileRaisedWaitsForTheNextRaising) {
    event.Hook(&a, &Listener::HookRecruit);
    a.recruit = &b;
    // b, hooked during the raise, does not run until the next raise, which gives 11.
    EXPECT_EQ(Raise(1), (Calls{"ah1", "=1"}));
    event.Unhook(&a, &Listener::HookRecruit);
    EXPECT_EQ(Raise(1), (Calls{"b+1", "=11"}));
}

TEST_F(EventListTest, RemovalDuringNestedRaisingWaitsForTheOutermost) {
    struct Reentrant {
        Event* event;
        int depth = 0;
        void Handle(void* sender, int& value) {
            // Only the first call raises again. In the inner raise, Handle at depth 1 does nothing
            // and a adds 10 to 1; the outer raise then still reaches a, which adds 10 again for
            // 21.
            if (depth++ == 0) {
                event->Raise(sender, value);
                event->UnhookAll(this);
            }
        }
    } reentrant{&event};
    event.Hook(&a, &Listener::Add);
    event.Hook(&reentrant, &Reentrant::Handle);
    EXPECT_EQ(Raise(1), (Calls{"a+1", "a+11", "=21"}));
    EXPECT_EQ(Raise(1), (Calls{"a+1", "=11"}));
}

TEST(EventList, HandlerMayBeAMemberOfABaseClass) {
    struct Base {
        int seen = 0;
        void OnValue(int value) { seen = value; }
    };
    struct Derived : Base {};
    zorCommon::CzorEventList<int> event;
    Derived target;
    // Hook accepts a member of Base with a Derived target, and Unhook with the same pair returns 0
    // and leaves the list empty.
    event.Hook(&target, &Base::OnValue);
    event.Raise(7);
    EXPECT_EQ(target.seen, 7);
    EXPECT_EQ(event.Unhook(&target, &Base::OnValue), 0);
    EXPECT_TRUE(event.Empty());
}

}  // namespace
